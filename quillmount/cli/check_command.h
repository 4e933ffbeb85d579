#pragma once

namespace quillmount_cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// Reads the files as Save would and prints each certificate and its fingerprints. Either path may
// be null. The client file's password comes from GetPassword.
int RunCheck(const char* client, const char* root);

}  // namespace quillmount_cli
