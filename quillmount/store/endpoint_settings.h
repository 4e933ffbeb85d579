#pragma once

#include "quillmount/store/loader_logic.h"

namespace quillmount {

// The endpoint hosts from the program's settings, "ProductionHost" and "TestHost" (on Linux in
// ~/.config/Talvorin/Quillmount.conf), each the authority's public host when missing or blank.
Endpoints ReadEndpoints();

// "DemoIssuerWords" (default "Demo") and "ExpiryWarningDays" (default 30) for checks 6 and 7.
CheckSettings ReadCheckSettings();

}  // namespace quillmount
