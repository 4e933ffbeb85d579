#pragma once

namespace quillmount_cli {

// quillmount-cli verify: is this device loaded with these files? Reads the files as Save would,
// then the device's three check records, and compares each with the file's MD5 and, when `oib`
// is given, the OIB, by the same rule as Save's read-back. Stores nothing. Exit 0 only when all
// three slots match.
int RunVerify(const char* client, const char* root, const char* oib, bool json);

}  // namespace quillmount_cli
