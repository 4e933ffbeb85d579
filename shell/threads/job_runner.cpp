#include "shell/threads/job_runner.h"

#include <system_error>

namespace shell {

struct JobRunner::Job {
    std::atomic<bool> stop{false};
    std::atomic<bool> over{false};  // returned, and its `finished` ran or was dropped
    std::thread::id thread;         // the job's thread while it runs; set under the runner's mutex
};

struct JobRunner::Call {
    enum class State { Pending, Running, Done, Dropped };
    State state = State::Pending;
};

JobRunner::JobRunner(GuiSide gui) : m_gui(std::move(gui)), m_sync(std::make_shared<Sync>()) {}

JobRunner::~JobRunner() {
    Join();
}

bool JobRunner::Running() const {
    std::lock_guard lock(m_sync->mutex);
    return m_job && !m_job->over.load();
}

bool JobRunner::Start(std::function<void()> job, std::function<void()> finished) {
    if (Running()) {
        return false;
    }
    if (m_thread.joinable()) {
        m_thread.join();  // an earlier job that has returned
    }
    auto state = std::make_shared<Job>();
    {
        std::lock_guard lock(m_sync->mutex);
        m_job = state;
    }
    try {
        m_thread = std::thread(&JobRunner::Run, this, state, std::move(job), std::move(finished));
    } catch (const std::system_error&) {
        state->over = true;
        return false;
    }
    return true;
}

void JobRunner::Run(std::shared_ptr<Job> job, std::function<void()> work,
                    std::function<void()> finished) {
    {
        std::lock_guard lock(m_sync->mutex);
        job->thread = std::this_thread::get_id();
    }
    work();
    {
        // A later thread may get the same id; it must not count as this job.
        std::lock_guard lock(m_sync->mutex);
        job->thread = std::thread::id();
    }
    if (!finished) {
        job->over = true;
        return;
    }
    // Over once `finished` ran, or when the GUI side destroys it unrun (its target went).
    struct Wrapup {
        std::shared_ptr<Job> job;
        std::function<void()> finished;
        ~Wrapup() {
            if (job) {
                job->over = true;
            }
        }
    };
    auto wrapup = std::make_shared<Wrapup>();  // built in place: a moved-from copy would end it
    wrapup->job = job;
    wrapup->finished = std::move(finished);
    // The task holds the only reference, so dropping it ends the job at once.
    if (!m_gui.post([wrapup = std::move(wrapup)] {
            wrapup->finished();
            wrapup->job->over = true;
        })) {
        job->over = true;
    }
}

std::shared_ptr<JobRunner::Job> JobRunner::CallersJob() const {
    std::lock_guard lock(m_sync->mutex);
    if (m_job && m_job->thread == std::this_thread::get_id()) {
        return m_job;
    }
    return nullptr;
}

void JobRunner::RequestStop() {
    {
        std::lock_guard lock(m_sync->mutex);
        if (m_job) {
            m_job->stop = true;
        }
    }
    m_sync->changed.notify_all();
}

bool JobRunner::StopRequested() const {
    if (const auto job = CallersJob()) {
        return job->stop.load();
    }
    std::lock_guard lock(m_sync->mutex);
    return m_job && m_job->stop.load();
}

bool JobRunner::CallOnGui(const std::function<void()>& fn) {
    if (m_gui.onGuiThread()) {
        fn();
        return true;
    }
    const std::shared_ptr<Job> job = CallersJob();
    if (job && job->stop.load()) {
        return false;
    }
    auto call = std::make_shared<Call>();
    // Marks the call dropped if the GUI side destroys the task without running it, so the caller
    // does not wait for ever.
    struct Ticket {
        std::shared_ptr<Call> call;
        std::shared_ptr<Sync> sync;
        ~Ticket() {
            {
                std::lock_guard lock(sync->mutex);
                if (call->state == Call::State::Pending) {
                    call->state = Call::State::Dropped;
                }
            }
            sync->changed.notify_all();
        }
    };
    auto ticket = std::make_shared<Ticket>();
    ticket->call = call;
    ticket->sync = m_sync;
    const bool posted = m_gui.post([ticket, &fn] {
        Sync& sync = *ticket->sync;
        {
            std::lock_guard lock(sync.mutex);
            if (ticket->call->state != Call::State::Pending) {
                return;  // the caller gave up on it; `fn` may be gone
            }
            ticket->call->state = Call::State::Running;
        }
        fn();
        {
            std::lock_guard lock(sync.mutex);
            ticket->call->state = Call::State::Done;
        }
        sync.changed.notify_all();
    });
    ticket.reset();  // from here only the GUI side holds the task
    std::unique_lock lock(m_sync->mutex);
    if (!posted) {
        call->state = Call::State::Dropped;
        return false;
    }
    // Counted under the lock that the wait releases: whoever sees the count and then takes the
    // lock finds this thread blocked in the wait.
    ++m_waitingOnGui;
    m_sync->changed.wait(lock, [&] {
        return call->state == Call::State::Done || call->state == Call::State::Dropped ||
               (job && job->stop.load() && call->state == Call::State::Pending);
    });
    --m_waitingOnGui;
    if (call->state == Call::State::Done) {
        return true;
    }
    call->state = Call::State::Dropped;
    return false;
}

void JobRunner::Join() {
    RequestStop();
    if (m_thread.joinable()) {
        m_thread.join();
    }
    std::lock_guard lock(m_sync->mutex);
    if (m_job) {
        m_job->over = true;
    }
}

}  // namespace shell
