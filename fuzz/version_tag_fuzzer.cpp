// libFuzzer target: the module's answer to "ver", as the version query reads it: the tag in angle
// brackets (the prompt every later reply ends with), the module type, and the update panel's
// firmware label. The tag, when one is found, is a piece of the reply that begins with "<" after
// its first character and ends with the first ">" after that.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "meshwarden/module/module_reply.h"
#include "meshwarden/update/firmware_label.h"
#include "shell/text/trim.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string_view reply = shell::Trim(bytes);
    const std::string tag = meshwarden::VersionTagOf(reply);
    if (!tag.empty()) {
        const std::size_t at = reply.find('<');
        FUZZ_REQUIRE(at != std::string_view::npos && at > 0);
        FUZZ_REQUIRE(reply.substr(at, tag.size()) == tag);
        FUZZ_REQUIRE(tag.size() >= 2 && tag.front() == '<' && tag.back() == '>');
        FUZZ_REQUIRE(tag.find('>') == tag.size() - 1);
        // Every reply that ends with the prompt is complete; the prompt alone is not.
        FUZZ_REQUIRE(meshwarden::ReplyEndsWithToken("x" + tag, tag));
        FUZZ_REQUIRE(!meshwarden::ReplyEndsWithToken(tag, tag));
    }
    const std::u16string label = meshwarden::FirmwareLabelText(tag);
    FUZZ_REQUIRE(label.empty() == (tag.size() <= 2));
    FUZZ_REQUIRE(meshwarden::IsKnownModule(reply) == !meshwarden::KnownModuleName(reply).empty());
    return 0;
}
