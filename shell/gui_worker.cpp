/*
 * Runs one job at a time on a worker thread and lets that job run functions on the thread of a Qt
 * object. Start launches Run, which does the job and then posts `finished`; meanwhile the job may
 * use CallOnGui, which queues a function and blocks until it has run or a stop is requested.
 */
#include "shell/gui_worker.h"

#include <QCoreApplication>
#include <QThread>
#include <condition_variable>
#include <mutex>
#include <system_error>

namespace shell {

// Wakes every job waiting for a hand-over when a stop is requested.
struct StopSignal {
    std::mutex mu;
    std::condition_variable cv;
};

// One hand-over goes from Pending to Running to Done, or from Pending to Dropped. The state
// changes under the StopSignal mutex, so either the GUI thread begins the function or the job
// gives it up, not both.
struct GuiWorker::Call {
    enum class State { Pending, Running, Done, Dropped };
    State state = State::Pending;
};

GuiWorker::GuiWorker(QObject* context)
    : m_context(context), m_stopSignal(std::make_shared<StopSignal>()) {}

GuiWorker::~GuiWorker() {
    Join();
}

bool GuiWorker::Start(std::function<void()> job, std::function<void()> finished) {
    if (m_running.load()) {
        return false;
    }
    // A job that has ended leaves its thread joinable, and assigning to a joinable std::thread
    // terminates the process.
    if (m_thread.joinable()) {
        m_thread.join();
    }
    m_stop = false;
    // Set before the thread exists: a short job could clear it first, and setting it afterwards
    // would leave it true.
    m_running = true;
    try {
        m_thread = std::thread(&GuiWorker::Run, this, std::move(job), std::move(finished));
    } catch (const std::system_error&) {
        m_running = false;
        return false;
    }
    return true;
}

void GuiWorker::Run(std::function<void()> job, std::function<void()> finished) {
    job();
    m_running = false;
    if (finished && m_context) {
        // Dropped by Qt if the context is destroyed before the GUI thread gets to it.
        QMetaObject::invokeMethod(m_context.data(), std::move(finished), Qt::QueuedConnection);
    }
}

void GuiWorker::RequestStop() {
    {
        // The flag changes under the mutex so that a waiter cannot test it, miss the change and
        // then sleep through the notification.
        std::lock_guard lock(m_stopSignal->mu);
        m_stop = true;
    }
    m_stopSignal->cv.notify_all();
}

bool GuiWorker::CallOnGui(const std::function<void()>& fn) {
    QObject* context = m_context.data();
    if (context == nullptr) {
        return false;
    }
    // A queued call would never run while its own thread waits here, so it is made directly, even
    // after a stop request.
    if (QThread::currentThread() == context->thread()) {
        fn();
        return true;
    }
    if (m_stop.load()) {
        return false;
    }
    auto call = std::make_shared<Call>();
    // The queued lambda can run after this call has returned, so it shares ownership of the signal
    // and the state.
    auto signal = m_stopSignal;
    QMetaObject::invokeMethod(
        context,
        [call, signal, &fn] {
            {
                std::lock_guard lock(signal->mu);
                if (call->state == Call::State::Dropped) {
                    return;  // the job gave up on it; `fn` may be gone
                }
                call->state = Call::State::Running;
            }
            fn();
            {
                std::lock_guard lock(signal->mu);
                call->state = Call::State::Done;
            }
            signal->cv.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(signal->mu);
    signal->cv.wait(lock, [&] {
        // A stop ends the wait only while the call is Pending. Once it is Running, `fn`, held by
        // reference, is in use, so the job must wait for Done.
        return call->state == Call::State::Done ||
               (m_stop.load() && call->state == Call::State::Pending);
    });
    if (call->state == Call::State::Done) {
        return true;
    }
    call->state = Call::State::Dropped;
    return false;
}

// The stop request frees a job blocked in CallOnGui; without it, joining from the GUI thread could
// deadlock. Other work in the job is waited for until it returns.
void GuiWorker::Join() {
    RequestStop();
    if (m_thread.joinable()) {
        m_thread.join();
    }
    m_running = false;
}

}  // namespace shell
