// The worker's thread hand-over without Qt: the test's own thread plays the GUI thread and runs
// the queued tasks when the test says so, so every interleaving below is forced, not timed.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "shell/threads/job_runner.h"

namespace {

class FakeGui {
  public:
    shell::GuiSide Side() {
        return {[this](std::function<void()> task) {
                    {
                        std::lock_guard lock(m_mutex);
                        m_tasks.push_back(std::move(task));
                    }
                    m_posted.notify_all();
                    return true;
                },
                [this] { return std::this_thread::get_id() == m_thread; }};
    }

    // Blocks until at least `n` tasks wait: the handshake that a caller is in its hand-over.
    void WaitForTasks(std::size_t n) {
        std::unique_lock lock(m_mutex);
        m_posted.wait(lock, [&] { return m_tasks.size() >= n; });
    }

    // Runs the waiting tasks, in order, on this (the GUI) thread.
    void RunTasks() {
        std::deque<std::function<void()>> tasks;
        {
            std::lock_guard lock(m_mutex);
            tasks.swap(m_tasks);
        }
        for (auto& task : tasks) {
            task();
        }
    }

    // Runs tasks as they come until `done` holds.
    void PumpUntil(const std::function<bool()>& done) {
        while (!done()) {
            {
                std::unique_lock lock(m_mutex);
                m_posted.wait_for(lock, std::chrono::milliseconds(10),
                                  [&] { return !m_tasks.empty(); });
            }
            RunTasks();
        }
    }

    // Destroys the waiting tasks unrun, as a toolkit does when their target goes.
    void DropTasks() {
        std::deque<std::function<void()>> tasks;
        {
            std::lock_guard lock(m_mutex);
            tasks.swap(m_tasks);
        }
    }

  private:
    const std::thread::id m_thread = std::this_thread::get_id();
    std::mutex m_mutex;
    std::condition_variable m_posted;
    std::deque<std::function<void()>> m_tasks;
};

TEST(JobRunnerTest, HandOversRunOnTheGuiThreadInOrder) {
    FakeGui gui;
    shell::JobRunner runner(gui.Side());
    std::vector<int> order;
    std::atomic<int> offGui{0};
    std::atomic<bool> finished{false};
    const auto guiThread = std::this_thread::get_id();
    ASSERT_TRUE(runner.Start(
        [&] {
            for (int i = 0; i < 5; ++i) {
                EXPECT_TRUE(runner.CallOnGui([&, i] {
                    order.push_back(i);
                    offGui += std::this_thread::get_id() != guiThread;
                }));
            }
        },
        [&] { finished = std::this_thread::get_id() == guiThread; }));
    gui.PumpUntil([&] { return finished.load(); });
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(offGui.load(), 0);
    runner.Join();
}

// A job is running until its wrap-up ran on the GUI thread: a second job started in between
// would be joined (and its hand-overs dropped) by the first one's wrap-up.
TEST(JobRunnerTest, RunningUntilTheWrapUpRan) {
    FakeGui gui;
    shell::JobRunner runner(gui.Side());
    bool wrappedUp = false;
    ASSERT_TRUE(runner.Start([] {}, [&] { wrappedUp = true; }));
    gui.WaitForTasks(1);  // the job returned and queued its wrap-up
    EXPECT_TRUE(runner.Running());
    EXPECT_FALSE(runner.Start([] {}));
    gui.RunTasks();
    EXPECT_TRUE(wrappedUp);
    EXPECT_FALSE(runner.Running());

    // A wrap-up the GUI side destroys unrun ends the job too.
    ASSERT_TRUE(runner.Start([] {}, [&] { wrappedUp = false; }));
    gui.WaitForTasks(1);
    gui.DropTasks();
    EXPECT_FALSE(runner.Running());
    EXPECT_TRUE(wrappedUp);
    runner.Join();
}

// The GUI thread joins a job that waits for the GUI thread: the job's call is dropped, the job
// ends, and the dropped call never runs.
TEST(JobRunnerTest, JoiningAJobWaitingOnTheGuiDropsItsCall) {
    FakeGui gui;
    shell::JobRunner runner(gui.Side());
    std::atomic<bool> callResult{true};
    bool ran = false;
    ASSERT_TRUE(runner.Start([&] { callResult = runner.CallOnGui([&] { ran = true; }); }));
    gui.WaitForTasks(1);
    while (runner.WaitingOnGui() == 0) {
        std::this_thread::yield();
    }
    runner.Join();
    EXPECT_FALSE(callResult);
    EXPECT_FALSE(runner.Running());
    EXPECT_EQ(runner.WaitingOnGui(), 0);
    gui.RunTasks();
    EXPECT_FALSE(ran);
}

// A job stopped once must not take later hand-overs with it: neither those of the next job nor
// those of a thread that is not a job at all (an operation's own thread).
TEST(JobRunnerTest, AStoppedJobDoesNotDropLaterHandOvers) {
    FakeGui gui;
    shell::JobRunner runner(gui.Side());
    ASSERT_TRUE(runner.Start([] {}));
    gui.PumpUntil([&] { return !runner.Running(); });
    runner.Join();

    std::atomic<bool> foreignResult{false};
    std::atomic<bool> foreignDone{false};
    bool foreignRan = false;
    std::thread operation([&] {
        foreignResult = runner.CallOnGui([&] { foreignRan = true; });
        foreignDone = true;
    });
    gui.PumpUntil([&] { return foreignDone.load(); });
    operation.join();
    EXPECT_TRUE(foreignResult);
    EXPECT_TRUE(foreignRan);

    std::atomic<bool> stopSeen{true};
    std::atomic<bool> jobResult{false};
    ASSERT_TRUE(runner.Start([&] {
        stopSeen = runner.StopRequested();
        jobResult = runner.CallOnGui([] {});
    }));
    gui.PumpUntil([&] { return !runner.Running(); });
    EXPECT_FALSE(stopSeen);
    EXPECT_TRUE(jobResult);
    runner.Join();
}

// Each job sees only its own stop: a stop asked of a job that already returned is not the next
// job's.
TEST(JobRunnerTest, EachJobHasItsOwnStop) {
    FakeGui gui;
    shell::JobRunner runner(gui.Side());
    std::atomic<bool> firstSawStop{false};
    std::atomic<bool> release{false};
    ASSERT_TRUE(runner.Start([&] {
        while (!release) {
            std::this_thread::yield();
        }
        firstSawStop = runner.StopRequested();
    }));
    runner.RequestStop();
    release = true;
    gui.PumpUntil([&] { return !runner.Running(); });
    EXPECT_TRUE(firstSawStop);

    std::atomic<bool> secondSawStop{true};
    ASSERT_TRUE(runner.Start([&] { secondSawStop = runner.StopRequested(); }));
    gui.PumpUntil([&] { return !runner.Running(); });
    EXPECT_FALSE(secondSawStop);
    runner.Join();
}

// A toolkit that destroys a queued task unrun (its target went) must not leave the caller
// waiting for ever.
TEST(JobRunnerTest, ATaskDestroyedUnrunIsDropped) {
    FakeGui gui;
    shell::JobRunner runner(gui.Side());
    std::atomic<bool> result{true};
    std::atomic<bool> returned{false};
    std::thread operation([&] {
        result = runner.CallOnGui([] {});
        returned = true;
    });
    gui.WaitForTasks(1);
    gui.DropTasks();
    operation.join();
    EXPECT_TRUE(returned);
    EXPECT_FALSE(result);
}

}  // namespace
