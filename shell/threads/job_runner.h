#pragma once
// Runs one job at a time on a thread of its own and hands the job's calls over to the GUI
// thread, blocking the caller until the GUI thread has run them. Plain C++: the GUI side is two
// functions (queue a task on the GUI thread; is this the GUI thread), so the thread logic is
// tested apart from any toolkit, under ThreadSanitizer too.
//
// Each job has its own stop state. Stopping a job drops its pending hand-overs, so the GUI
// thread can join a job that waits for it; later jobs, and hand-overs from threads that are not
// the job (an operation's own thread), are not affected by an earlier job's stop.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace shell {

struct GuiSide {
    // Queues `task` to run once on the GUI thread; false when nothing runs there any more. A task
    // that is destroyed without having run counts as dropped.
    std::function<bool(std::function<void()> task)> post;
    std::function<bool()> onGuiThread;
};

class JobRunner {
  public:
    explicit JobRunner(GuiSide gui);
    ~JobRunner();
    JobRunner(const JobRunner&) = delete;
    JobRunner& operator=(const JobRunner&) = delete;

    // Starts `job` on a new thread; `finished` is queued to the GUI thread after it returned.
    // False when a job still runs or no thread could start.
    bool Start(std::function<void()> job, std::function<void()> finished = {});
    // True from Start until the job's `finished` has run on the GUI thread (or, without one, until
    // the job returned), so no new job can start while the last one's wrap-up is still queued.
    bool Running() const;

    // Asks the current job to stop and drops its pending hand-overs.
    void RequestStop();
    // From a job: whether its own stop was asked. From any other thread: the current job's.
    bool StopRequested() const;

    // Runs `fn` on the GUI thread and returns after it ran (directly when already there).
    // False, without running it, when the calling job was stopped before the GUI thread took it
    // or when the GUI side dropped it.
    bool CallOnGui(const std::function<void()>& fn);
    // How many hand-overs are blocked waiting for the GUI thread (for tests that must join a job
    // while it provably waits).
    int WaitingOnGui() const { return m_waitingOnGui.load(); }

    // From the GUI thread: stops the current job and waits for its thread.
    void Join();

  private:
    struct Job;
    struct Call;
    // Lock and wake-up of hand-overs; shared with queued tasks, which may outlive the runner.
    struct Sync {
        std::mutex mutex;  // guards m_job's pointer and every hand-over's state
        std::condition_variable changed;
    };
    std::shared_ptr<Job> CallersJob() const;
    void Run(std::shared_ptr<Job> job, std::function<void()> work, std::function<void()> finished);

    GuiSide m_gui;
    std::shared_ptr<Sync> m_sync;
    std::shared_ptr<Job> m_job;
    std::thread m_thread;
    std::atomic<int> m_waitingOnGui{0};
};

}  // namespace shell
