// A build without Qt has neither the settings nor the secret store of the FTP profiles.
#include "meshwarden/cli/update_command.h"

namespace meshwarden {

ProfileSource CliProfiles() {
    return {};
}

}  // namespace meshwarden
