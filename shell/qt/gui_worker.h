#pragma once
// Runs a job off the GUI thread. Widgets belong to the GUI thread, so every control access and
// message box of the job is handed over with CallOnGui, which blocks the job until the GUI thread
// has run it. The job's owner joins it before going away; joining asks the job to stop, and a
// stopped job's pending GUI calls are dropped, so the GUI thread never waits on a job that waits
// on it. Each job has its own stop state (see JobRunner, which holds the thread logic).

#include <QObject>
#include <QPointer>
#include <functional>

#include "shell/threads/job_runner.h"

namespace shell {

class GuiWorker {
  public:
    // `context` lives on the GUI thread; hand-overs and `finished` run through its event queue
    // and are dropped once it is gone.
    explicit GuiWorker(QObject* context);
    GuiWorker(const GuiWorker&) = delete;
    GuiWorker& operator=(const GuiWorker&) = delete;

    bool Start(std::function<void()> job, std::function<void()> finished = {}) {
        return m_runner.Start(std::move(job), std::move(finished));
    }
    bool Running() const { return m_runner.Running(); }
    void RequestStop() { m_runner.RequestStop(); }
    bool StopRequested() const { return m_runner.StopRequested(); }
    bool CallOnGui(const std::function<void()>& fn) { return m_runner.CallOnGui(fn); }
    int WaitingOnGui() const { return m_runner.WaitingOnGui(); }
    void Join() { m_runner.Join(); }

  private:
    QPointer<QObject> m_context;
    JobRunner m_runner;
};

}  // namespace shell
