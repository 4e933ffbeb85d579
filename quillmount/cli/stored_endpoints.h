#pragma once

#include "quillmount/store/loader_logic.h"

namespace quillmount_cli {

// The hosts `store --mode` uses: the dialog's settings where Qt is built in, else the defaults.
quillmount::Endpoints StoredEndpoints();
// DemoIssuerWords and ExpiryWarningDays, from the same place.
quillmount::CheckSettings StoredCheckSettings();

}  // namespace quillmount_cli
