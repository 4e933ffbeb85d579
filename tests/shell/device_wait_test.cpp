// The one wait for a device, run through both programs' bindings: the same polls, the same
// status texts, the same in-use line, whichever library is underneath.
#include "shell/device/device_wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "meshwarden/device/link_channel.h"
#include "platform/time.h"
#include "quillmount/device/device_link.h"
#include "tests/support/language.h"
#include "tests/support/recording_ui.h"

namespace {

using testing_ui::RecordingUi;

// The answers of one look after another, the last repeating; none is "no device".
struct Script {
    std::vector<bool> answers;
    int polls = 0;
    // With {false, false, true} the first two calls say no, the third and later ones yes. The
    // empty list is handled apart because size() - 1 would wrap around to a huge index. Every call
    // counts as a poll, whatever it answers.
    bool Next() {
        const bool answer =
            answers.empty()
                ? false
                : answers[std::min<std::size_t>(std::size_t(polls), answers.size() - 1)];
        ++polls;
        return answer;
    }
};
// Global, because the library's plain function pointers have no room for a context. Each test sets
// it anew, which also brings the poll count back to 0.
Script g_script;
int g_busy = -1;  // -1: the library cannot tell

int ScriptedTestConnection() {
    return g_script.Next() ? 1 : 0;
}
// Fills the request pointer of a bound link; any request made through it would fail.
int UnusedRequest(uint16_t, const char*, char*, uint8_t*) {
    return -1;
}
int ScriptedBusy() {
    return g_busy;
}
// Only its address is used, as a library handle that is not null.
int g_libraryStandIn;

// The certificate loader over obx_interface's two exports.
struct QuillmountCaller {
    static constexpr int kStatusId = quillmount::kIdStatus;
    quillmount::DeviceLink link;
    // Reads g_busy once, here, so the test has to set it before it builds the caller. A negative
    // value leaves the busy pointer null, like a library without that export.
    explicit QuillmountCaller(bool bound) {
        g_hObxLibrary = bound ? &g_libraryStandIn : nullptr;
        if (bound) {
            link.m_pfnTestConnection = ScriptedTestConnection;
            link.m_pfnRequest = UnusedRequest;
            link.m_pfnDeviceBusy = g_busy < 0 ? nullptr : ScriptedBusy;
        }
    }
    // The handle is global and would otherwise make a following unbound case look bound.
    ~QuillmountCaller() { g_hObxLibrary = nullptr; }
    bool Wait(shell::DialogUi& ui, const std::function<bool()>& stop) {
        return link.WaitForDevice(ui, stop);
    }
    bool Connected() const { return link.m_bConnected; }
};

// Only IsConnected follows the script. The other methods give the least the interface asks for: a
// failed command, an empty response, a full write and an empty read.
class ScriptedLink : public iKOBRI {
  public:
    bool IsConnected() override { return g_script.Next(); }
    int32_t SendCommand(uint16_t, const char*) override { return -1; }
    const char* GetResponse(int32_t* length) override {
        if (length != nullptr) {
            *length = 0;
        }
        return "";
    }
    int32_t WriteRaw(const uint8_t*, int32_t length) override { return length; }
    int32_t ReadRaw(uint8_t*, int32_t) override { return 0; }
};

// The WiFi configurator over the link driver's interface object.
struct MeshwardenCaller {
    static constexpr int kStatusId = meshwarden::kIdStatus;
    // Declared before the link that points to it, so it is destroyed after the link.
    ScriptedLink driver;
    meshwarden::LinkChannel link;
    explicit MeshwardenCaller(bool bound) {
        if (bound) {
            link.m_pLink = &driver;
            link.m_pfnDeviceBusy = g_busy < 0 ? nullptr : ScriptedBusy;
        }
    }
    bool Wait(shell::DialogUi& ui, const std::function<bool()>& stop) {
        return link.WaitForDevice(ui, stop);
    }
    bool Connected() const { return link.m_bConnected; }
};

// One wait from start to end. The poll count is exact, so a look too many or too few fails the
// case even when the status text is right.
struct WaitCase {
    const char* name;
    bool bound;
    std::vector<bool> answers;
    int busy;
    uint16_t language;
    int stopAfter;  // polls before the stop says yes; 0 never
    bool connected;
    int polls;
    std::u16string status;
};

// Without a library no look is made at all. With one and no device the wait gives up after 200
// looks, about 8 seconds at 40 ms each. The in-use line is added only when the wait has failed and
// the busy answer is 1; 0 and a missing busy function leave it out.
const WaitCase kCases[] = {
    {"NoLibrary", false, {}, -1, 9, 0, false, 0, u"OBX DLL library not found !"},
    {"NoLibraryCroatian", false, {}, -1, 26, 0, false, 0, u"OBX DLL biblioteka nije pronađena !"},
    {"ThirdLookFinds", true, {false, false, true}, -1, 9, 0, true, 3, u"Device connected."},
    {"FoundCroatian", true, {true}, -1, 26, 0, true, 1, u"Uređaj povezan."},
    {"FoundWhileBusyShowsNoNote", true, {true}, 1, 9, 0, true, 1, u"Device connected."},
    {"GivesUpAfter200",
     true,
     {false},
     -1,
     26,
     0,
     false,
     200,
     u"Uređaj nije povezan ili je zauzet !"},
    {"StopEndsTheWaitBeforeTheNextLook",
     true,
     {false},
     -1,
     9,
     3,
     false,
     3,
     u"Device not connected or busy !"},
    {"Busy",
     true,
     {false},
     1,
     9,
     1,
     false,
     1,
     u"Device not connected or busy !\nThe device is in use by another program."},
    {"BusyCroatian",
     true,
     {false},
     1,
     26,
     1,
     false,
     1,
     u"Uređaj nije povezan ili je zauzet !\nUređaj koristi drugi program."},
    {"NotBusy", true, {false}, 0, 9, 1, false, 1, u"Device not connected or busy !"},
};

template <class Caller>
class DeviceWaitTest : public ::testing::Test {};

using Callers = ::testing::Types<QuillmountCaller, MeshwardenCaller>;
// Runs each test body once per caller, so both programs are held to the same table.
TYPED_TEST_SUITE(DeviceWaitTest, Callers);

TYPED_TEST(DeviceWaitTest, PollsUntilAnswerAndShowsStatus) {
    test_support::LanguageScope language;
    for (const WaitCase& c : kCases) {
        SCOPED_TRACE(c.name);
        language.Set(c.language);
        g_script = Script{c.answers};
        g_busy = c.busy;
        TypeParam caller(c.bound);
        RecordingUi ui;
        int asked = 0;
        // With stopAfter 3 the first three questions get no and the fourth yes. Three looks are
        // expected, so the wait has to ask before each look. With 0 the stop never says yes.
        const auto stop = [&] { return c.stopAfter > 0 && asked++ >= c.stopAfter; };
        const uint32_t start = platform::TickCount();
        EXPECT_EQ(caller.Wait(ui, stop), c.connected);
        // Unsigned subtraction stays right even if the tick count wraps during the wait.
        const uint32_t elapsed = platform::TickCount() - start;
        EXPECT_EQ(caller.Connected(), c.connected);
        EXPECT_EQ(g_script.polls, c.polls);
        EXPECT_EQ(ui.text[TypeParam::kStatusId], c.status);
        // Each look sleeps 40 ms first; generous above, since the machine may be busy.
        EXPECT_GE(int64_t(elapsed), int64_t(c.polls) * 40 - 5);
        // For 200 looks the time has to lie from 7995 to under 10000 ms. The sums are signed
        // because with no look the lower bound is -5.
        EXPECT_LT(int64_t(elapsed), int64_t(c.polls) * 40 + 2000);
    }
}

// A device seen once is not looked for again: a later wait only shows the status.
TYPED_TEST(DeviceWaitTest, ConnectedMakesNoFurtherLook) {
    // The script would go on answering yes, so only the poll count below shows that the second
    // wait did not look.
    g_script = Script{{true}};
    g_busy = -1;
    TypeParam caller(true);
    RecordingUi ui;
    // An empty stop function is allowed. Calling one would throw, so the wait has to test it
    // first.
    EXPECT_TRUE(caller.Wait(ui, {}));
    EXPECT_TRUE(caller.Wait(ui, {}));
    EXPECT_EQ(g_script.polls, 1);
    EXPECT_EQ(ui.text[TypeParam::kStatusId], u"Device connected.");
}

}  // namespace
