#pragma once
// quillmount/cli/: quillmount-cli. main() and its options (cli_main), the check (this file),
// verify and the certificate details they print, the command line's own texts, and the
// endpoint hosts; terminal/ holds the terminal's side: prompts, interruptible reads, the
// console StoreUi and the escaping of device text.

namespace quillmount_cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// Reads the files as Save would and prints each certificate, its fingerprints and the failed
// certificate checks. Either path may be null; `oib` (may be null) is what the OIB field would
// hold. The client file's password comes from GetPassword. `json`: one document on stdout.
int RunCheck(const char* client, const char* root, const char* oib, const char* url, bool json);

}  // namespace quillmount_cli
