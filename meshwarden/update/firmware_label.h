#pragma once
// The update panel's firmware label, from the module's version tag.

#include <string>
#include <string_view>

namespace meshwarden {

// The firmware label's text for a version tag; empty when the tag is too short to show.
std::u16string FirmwareLabelText(std::string_view versionTag);

}  // namespace meshwarden
