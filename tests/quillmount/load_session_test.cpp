#include "quillmount/store/load_session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include "quillmount/store/obx_commands.h"
#include "shell/interrupt/interrupt.h"

namespace {

// Each request the locker sent, with the signal hold as it stood when the request went out.
struct Sent {
    uint8_t command;
    shell::InterruptHold hold;
    bool operator==(const Sent&) const = default;
};

class LoadSessionTest : public ::testing::Test {
  protected:
    void SetUp() override { shell::ResetInterrupt(); }
    void TearDown() override { shell::ResetInterrupt(); }

    quillmount::LoadSession Session() {
        return quillmount::LoadSession(
            [this](uint8_t command) {
                sent.push_back({command, shell::CurrentInterruptHold()});
                return command == quillmount::CMD_OPEN_LOAD ? openAnswers : closeAnswers;
            },
            open);
    }

    std::vector<Sent> sent;
    std::atomic<bool> open{false};
    bool openAnswers = true;
    bool closeAnswers = true;
};

constexpr auto kFinish = shell::InterruptHold::Finish;
constexpr auto kNone = shell::InterruptHold::None;

// The close goes out while the signal is still held: a signal at the very end of the load cannot
// end the program between the last line and the close.
TEST_F(LoadSessionTest, HoldsTheSignalFromBeforeTheOpenUntilTheCloseHasGoneOut) {
    auto load = Session();
    ASSERT_TRUE(load.Open());
    EXPECT_TRUE(open);
    EXPECT_EQ(shell::CurrentInterruptHold(), kFinish);
    EXPECT_TRUE(load.Close());
    EXPECT_FALSE(open);
    EXPECT_EQ(shell::CurrentInterruptHold(), kNone);
    EXPECT_EQ(sent, (std::vector<Sent>{{quillmount::CMD_OPEN_LOAD, kFinish},
                                       {quillmount::CMD_CLOSE_LOAD, kFinish}}));
}

// The locker's end closes a load still open, once, and a spent locker sends nothing more.
TEST_F(LoadSessionTest, ItsEndClosesALoadStillOpen) {
    {
        auto load = Session();
        ASSERT_TRUE(load.Open());
    }
    EXPECT_EQ(sent, (std::vector<Sent>{{quillmount::CMD_OPEN_LOAD, kFinish},
                                       {quillmount::CMD_CLOSE_LOAD, kFinish}}));
    EXPECT_EQ(shell::CurrentInterruptHold(), kNone);
    sent.clear();
    {
        auto load = Session();
        ASSERT_TRUE(load.Open());
        EXPECT_TRUE(load.Close());
    }
    EXPECT_EQ(sent.size(), 2u) << "closed once";
}

// What each way out sends, what the result says and that the hold always ends.
TEST_F(LoadSessionTest, EachWayOutSaysWhetherTheCloseWentOut) {
    const struct {
        const char* name;
        bool openAnswers;
        bool closeAnswers;
        bool abandon;
        std::optional<bool> closed;  // Close()'s result; none when the locker's end closes
        std::vector<uint8_t> commands;
    } cases[] = {
        {"closed", true, true, false, true, {236, 237}},
        {"close unanswered", true, false, false, false, {236, 237}},
        {"open unanswered: not closed", false, true, false, std::nullopt, {236}},
        {"a failed step leaves it open", true, true, true, std::nullopt, {236}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sent.clear();
        openAnswers = c.openAnswers;
        closeAnswers = c.closeAnswers;
        {
            auto load = Session();
            EXPECT_EQ(load.Open(), c.openAnswers);
            if (c.abandon) {
                load.Abandon();
            }
            if (c.closed) {
                EXPECT_EQ(load.Close(), *c.closed);
            }
            EXPECT_FALSE(c.closed && load.IsOpen());
        }
        std::vector<uint8_t> commands;
        for (const Sent& s : sent) {
            commands.push_back(s.command);
        }
        EXPECT_EQ(commands, c.commands);
        EXPECT_EQ(shell::CurrentInterruptHold(), kNone);
        EXPECT_FALSE(open);
    }
}

}  // namespace
