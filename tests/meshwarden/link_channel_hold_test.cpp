// Who holds the link channel, and whose stop its reads obey.

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "meshwarden/device/link_channel.h"

namespace {

using meshwarden::LinkChannel;

// An operation that holds the channel calls helpers that take it again on the same thread: the
// inner holds must be granted, and a stop given to any hold (the outer one is the dialog's) must
// reach every read. Another thread is refused while any hold is left.
TEST(LinkChannelHoldTest, NestedHoldsShareTheOuterStopAndShutOutOtherThreads) {
    LinkChannel link;
    std::atomic<bool> outerStop{false};
    const auto otherThreadTries = [&link] {
        return std::async(std::launch::async,
                          [&link] {
                              const LinkChannel::Hold hold = link.TryAcquire();
                              return bool(hold) && !link.StopRequested();
                          })
            .get();
    };
    {
        LinkChannel::Hold outer = link.Acquire([&outerStop] { return outerStop.load(); });
        ASSERT_TRUE(outer);
        LinkChannel::Hold inner = link.TryAcquire();
        ASSERT_TRUE(inner);
        LinkChannel::Hold innermost = link.Acquire();
        ASSERT_TRUE(innermost);

        EXPECT_FALSE(link.StopRequested());
        outerStop = true;
        EXPECT_TRUE(link.StopRequested());
        outerStop = false;
        EXPECT_FALSE(link.StopRequested());

        EXPECT_FALSE(otherThreadTries());
        innermost.Release();
        inner.Release();
        EXPECT_FALSE(otherThreadTries());
        outerStop = true;
        EXPECT_TRUE(link.StopRequested());
    }
    // Nobody holds it now: no stop applies here, and the other thread gets it.
    EXPECT_FALSE(link.StopRequested());
    EXPECT_TRUE(otherThreadTries());
}

}  // namespace
