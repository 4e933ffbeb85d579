// Built without Qt: no settings to read, the authority's public hosts.
#include "quillmount/cli/stored_endpoints.h"

namespace quillmount_cli {

quillmount::Endpoints StoredEndpoints() {
    return {};
}

quillmount::CheckSettings StoredCheckSettings() {
    return {};
}

}  // namespace quillmount_cli
