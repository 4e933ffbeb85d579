#pragma once
// The GUI side of a shell::JobRunner in a Qt program. Widgets belong to the GUI thread, so every
// control access and message box of a job is handed over with the runner's CallOnGui, which
// blocks the job until the GUI thread has run it. The job's owner joins it before going away;
// joining asks the job to stop, and a stopped job's pending GUI calls are dropped, so the GUI
// thread never waits on a job that waits on it.

#include <QObject>

#include "shell/threads/job_runner.h"

namespace shell {

// Hand-overs and `finished` run through the event queue of `context`, which lives on the GUI
// thread; once it is gone they are dropped.
GuiSide QtGuiSide(QObject* context);

}  // namespace shell
