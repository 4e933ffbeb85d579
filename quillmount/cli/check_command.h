#pragma once
// quillmount/cli/: quillmount-cli. The command table and main() (cli_main) and the notes of its
// help (help_notes); one file per command: check (this file), status, store and verify, with the
// certificate details they print; the files and OIB checked before the device (input_files), the
// device library loaded with the signals kept from its threads (device_library), the command
// line's own texts and the endpoint hosts; the console StoreUi and the password on
// shell/terminal/.

namespace quillmount_cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// Reads the files as Save would and prints each certificate, its fingerprints and the failed
// certificate checks. Either path may be null; `oib` (may be null) is what the OIB field would
// hold. The client file's password comes from GetPassword. `json`: one document on stdout.
int RunCheck(const char* client, const char* root, const char* oib, const char* url, bool json);

}  // namespace quillmount_cli
