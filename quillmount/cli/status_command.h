#pragma once

namespace quillmount_cli {

// quillmount-cli status: waits for the device and prints the connection, the OIB and URL the
// device holds, its three check records and how they compare with the newest recorded store;
// with `json` the same facts as one document.
int RunStatus(bool json);

}  // namespace quillmount_cli
