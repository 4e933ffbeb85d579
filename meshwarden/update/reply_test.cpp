#include "meshwarden/update/reply_test.h"

#include "meshwarden/module/module_reply.h"

namespace meshwarden {

bool PassesTest(std::string_view reply, ReplyTest test) {
    switch (test) {
        case ReplyTest::Aok:
            return reply.find("AOK") != std::string_view::npos;
        case ReplyTest::NoError:
            return !IsModuleError(reply);
        case ReplyTest::None:
            break;
    }
    return true;
}

}  // namespace meshwarden
