/*
 * Checks the events that threads wait on, alone through Event::Wait or several at once through
 * WaitForAny. Manual events stay set until Reset, while automatic ones are cleared by the wait
 * that takes them. Tests of waking start their threads, hold back until Waiters reports them
 * inside the wait, and only then call Set; otherwise a wait that merely finds the event already
 * set would pass too. A timeout of 0 just polls the state.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/event.h"

namespace {

using platform::Event;
using Mode = platform::Event::ResetMode;
using Clock = std::chrono::steady_clock;

// Uses the steady clock, so a change of the system time cannot distort the result. Fractions are
// cut off, which is harmless for the lower bounds checked here.
long ElapsedMs(Clock::time_point since) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// The handshake that makes a test of waking worth its name: each waiter is inside its wait, where
// only a Set can release it, before the test sets anything.
void UntilWaiting(const Event& event, std::size_t count) {
    // There is no time limit: if fewer threads than count ever wait, this loops forever.
    while (event.Waiters() < count) {
        std::this_thread::yield();
    }
}

TEST(EventTest, ManualEventStaysSetUntilReset) {
    Event event(Mode::Manual, false);
    EXPECT_FALSE(event.Wait(0));
    event.Set();
    EXPECT_TRUE(event.Wait(0));
    EXPECT_TRUE(event.Wait(0));
    EXPECT_TRUE(event.IsSet());
    event.Reset();
    EXPECT_FALSE(event.Wait(0));
}

TEST(EventTest, AutomaticEventClearsItselfOnTheWaitThatTakesIt) {
    Event event(Mode::Automatic, true);
    EXPECT_TRUE(event.Wait(0));
    EXPECT_FALSE(event.IsSet());
    EXPECT_FALSE(event.Wait(0));
}

// One Set lets one waiter through and is used up by it. The other has to run into its 1500 ms
// limit, so this test takes about that long; with an endless wait the join would never return.
TEST(EventTest, AutomaticEventWakesExactlyOneOfTwoWaiters) {
    Event event(Mode::Automatic, false);
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 2; ++i) {
        waiters.emplace_back([&] {
            if (event.Wait(1500)) {
                ++woken;
            }
        });
    }
    UntilWaiting(event, 2);
    event.Set();
    for (auto& t : waiters) {
        t.join();
    }
    EXPECT_EQ(woken, 1);
    EXPECT_FALSE(event.IsSet());
}

TEST(EventTest, ManualEventReleasesEveryWaiter) {
    Event event(Mode::Manual, false);
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.emplace_back([&] {
            // No timeout can end this wait, so each of the three returns can only come from the
            // single Set.
            if (event.Wait(platform::kInfinite)) {
                ++woken;
            }
        });
    }
    UntilWaiting(event, 3);
    event.Set();
    for (auto& t : waiters) {
        t.join();
    }
    EXPECT_EQ(woken, 3);
}

// The waiter must be taken off the count when it leaves, or a later handshake on the same event
// would pass too early.
TEST(EventTest, WaitersAreCountedWhileTheyWait) {
    Event event(Mode::Manual, false);
    EXPECT_EQ(event.Waiters(), 0u);
    std::thread waiter([&] { event.Wait(); });
    UntilWaiting(event, 1);
    event.Set();
    waiter.join();
    EXPECT_EQ(event.Waiters(), 0u);
}

TEST(EventTest, WaitTimesOutAfterItsLimit) {
    Event event(Mode::Manual, false);
    const auto start = Clock::now();
    EXPECT_FALSE(event.Wait(100));
    // Only the lower bound is checked, since a busy machine may wake the thread late.
    EXPECT_GE(ElapsedMs(start), 100);
}

// b and c are both set, so the first call returns 1 and clears b alone. c is still there for the
// second call, which returns 2, and the third finds nothing.
TEST(WaitForAnyTest, ReportsTheLowestSetIndexAndConsumesOnlyThat) {
    Event a(Mode::Automatic, false);
    Event b(Mode::Automatic, true);
    Event c(Mode::Automatic, true);
    Event* events[] = {&a, &b, &c};
    EXPECT_EQ(platform::WaitForAny(events, 3, 0), 1);
    EXPECT_FALSE(b.IsSet());
    EXPECT_TRUE(c.IsSet());
    EXPECT_EQ(platform::WaitForAny(events, 3, 0), 2);
    EXPECT_EQ(platform::WaitForAny(events, 3, 0), platform::kWaitTimeout);
}

// The wait clears neither event, so index 0 wins again until it is reset by hand.
TEST(WaitForAnyTest, ManualEventsStaySetAfterTheWait) {
    Event a(Mode::Manual, true);
    Event b(Mode::Manual, true);
    Event* events[] = {&a, &b};
    EXPECT_EQ(platform::WaitForAny(events, 2, 0), 0);
    EXPECT_EQ(platform::WaitForAny(events, 2, 0), 0);
    a.Reset();
    EXPECT_EQ(platform::WaitForAny(events, 2, 0), 1);
}

TEST(WaitForAnyTest, WakesWhenAnotherThreadSetsOneEvent) {
    Event a(Mode::Manual, false);
    Event b(Mode::Manual, false);
    Event* events[] = {&a, &b};
    std::thread setter([&] {
        // A thread inside WaitForAny is counted as a waiter on the events in its array, which is
        // what makes this handshake possible.
        UntilWaiting(b, 1);
        b.Set();
    });
    // The long limit is a safety net: a lost wake-up shows as a wrong result after ten seconds,
    // not as a hang.
    EXPECT_EQ(platform::WaitForAny(events, 2, 10000), 1);
    setter.join();
}

TEST(WaitForAnyTest, TimesOutWhenNothingIsSet) {
    Event a(Mode::Manual, false);
    Event* events[] = {&a};
    const auto start = Clock::now();
    EXPECT_EQ(platform::WaitForAny(events, 1, 120), platform::kWaitTimeout);
    EXPECT_GE(ElapsedMs(start), 120);
}

// a is set, so a call that accepted its arguments would return 0 at once, and a failure cannot be
// confused with a timeout. The oversized array holds only valid pointers, so the count alone is
// refused. A null array, a count of zero and a null entry fail as well.
TEST(WaitForAnyTest, RefusesBadArguments) {
    Event a(Mode::Manual, true);
    Event* withNull[] = {&a, nullptr};
    Event* tooMany[platform::kMaxWaitEvents + 1];
    for (auto& e : tooMany) {
        e = &a;
    }
    EXPECT_EQ(platform::WaitForAny(nullptr, 1, 0), platform::kWaitFailed);
    EXPECT_EQ(platform::WaitForAny(withNull, 0, 0), platform::kWaitFailed);
    EXPECT_EQ(platform::WaitForAny(withNull, 2, 0), platform::kWaitFailed);
    EXPECT_EQ(platform::WaitForAny(tooMany, platform::kMaxWaitEvents + 1, 0),
              platform::kWaitFailed);
}

// Several threads waiting on the same events at once must each be woken and unlinked cleanly.
TEST(WaitForAnyTest, ConcurrentWaitersOnSharedEventsAllReturn) {
    Event go(Mode::Manual, false);
    Event never(Mode::Manual, false);
    std::atomic<int> done{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 6; ++i) {
        waiters.emplace_back([&] {
            // Each thread has its own array but shares both events. The one that is never set
            // comes first, so a result of 1 proves that the right event was reported.
            Event* events[] = {&never, &go};
            if (platform::WaitForAny(events, 2, 10000) == 1) {
                ++done;
            }
        });
    }
    // All six must be linked to the event before the Set, so that one call has to release them
    // together.
    UntilWaiting(go, 6);
    go.Set();
    for (auto& t : waiters) {
        t.join();
    }
    EXPECT_EQ(done, 6);
}

}  // namespace
