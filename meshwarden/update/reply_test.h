#pragma once
// The test a module command's reply must pass for the update to go on.

#include <string>
#include <string_view>

namespace meshwarden {

enum class ReplyTest {
    None,     // any reply: the outcome does not decide
    Aok,      // a "set" command: the module answers "AOK"
    NoError,  // "save" and the like: anything but an error reply
};

bool PassesTest(std::string_view reply, ReplyTest test);

// One command of the update with the test its reply must pass.
struct TestedCommand {
    std::string command;
    ReplyTest test = ReplyTest::Aok;

    bool operator==(const TestedCommand&) const = default;
};

}  // namespace meshwarden
