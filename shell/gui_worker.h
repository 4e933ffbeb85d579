#pragma once
// Runs a job off the GUI thread. Widgets belong to the GUI thread, so every control access and
// message box of the job is handed over with CallOnGui, which blocks the job until the GUI thread
// has run it. The job's owner joins it before going away; joining asks the job to stop, and a
// stopped job's pending GUI calls are dropped, so the GUI thread never waits on a job that waits
// on it.

#include <QObject>
#include <QPointer>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace shell {

struct StopSignal;

class GuiWorker {
  public:
    // `context` lives on the GUI thread; hand-overs and `finished` run through its event queue.
    explicit GuiWorker(QObject* context);
    ~GuiWorker();
    GuiWorker(const GuiWorker&) = delete;
    GuiWorker& operator=(const GuiWorker&) = delete;

    // Starts `job` on a new thread. `finished` runs on the GUI thread after the job returned,
    // unless its owner went first. False when a job still runs or no thread could start.
    bool Start(std::function<void()> job, std::function<void()> finished = {});
    bool Running() const { return m_running.load(); }

    void RequestStop();
    bool StopRequested() const { return m_stop.load(); }

    // From the job: runs `fn` on the GUI thread and returns after it ran (directly when already
    // on the GUI thread). False, without running it, once a stop was requested before the GUI
    // thread took it.
    bool CallOnGui(const std::function<void()>& fn);

    // From the GUI thread: asks the job to stop and waits for its thread.
    void Join();

  private:
    struct Call;
    void Run(std::function<void()> job, std::function<void()> finished);

    QPointer<QObject> m_context;
    std::thread m_thread;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_stop{false};
    std::shared_ptr<StopSignal> m_stopSignal;
};

}  // namespace shell
