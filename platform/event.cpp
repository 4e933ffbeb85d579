/*
 * Implements events on a mutex and condition variable, plus a linked list through which one thread
 * can wait on several events. WaitForAny puts a link into each event's list, then alternates
 * between checking the events and sleeping until a Set notifies it. The lock order is the event's
 * mutex first, then the waiter's; WaitForAny holds only one of them at a time, which rules out a
 * deadlock with Set.
 */
#include "platform/event.h"

#include <chrono>

namespace platform {

namespace detail {
// One per WaitForAny call. `notified` says only that the events should be checked again, not which
// one was set.
struct MultiWait {
    std::mutex mutex;
    std::condition_variable cv;
    bool notified = false;
};
}  // namespace detail

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point DeadlineAfter(uint32_t timeoutMs) {
    return Clock::now() + std::chrono::milliseconds(timeoutMs);
}

}  // namespace

Event::Event(ResetMode mode, bool initiallySet)
    : m_bManual(mode == ResetMode::Manual), m_bSignaled(initiallySet) {}

Event::~Event() = default;

void Event::Set() {
    std::lock_guard lock(m_mutex);
    m_bSignaled = true;
    if (m_bManual) {
        m_cv.notify_all();
    } else {
        m_cv.notify_one();
    }
    // Every multi-waiter re-checks; one that loses the race for an automatic event waits again.
    for (detail::WaitLink* link = m_pWaiters; link != nullptr; link = link->next) {
        // The event's mutex is still held here, which keeps the link and its owner alive: a waiter
        // needs that mutex to unlink before its stack frame goes.
        std::lock_guard waitLock(link->owner->mutex);
        link->owner->notified = true;
        link->owner->cv.notify_one();
    }
}

void Event::Reset() {
    std::lock_guard lock(m_mutex);
    m_bSignaled = false;
}

bool Event::IsSet() const {
    std::lock_guard lock(m_mutex);
    return m_bSignaled;
}

// A WaitForAny that names this event twice is counted twice, since it links once per array entry.
std::size_t Event::Waiters() const {
    std::lock_guard lock(m_mutex);
    std::size_t count = m_nWaiting;
    for (const detail::WaitLink* link = m_pWaiters; link != nullptr; link = link->next) {
        ++count;
    }
    return count;
}

// The caller must hold m_mutex. Clearing an automatic event here lets one Set satisfy one wait;
// two Sets before a wait also satisfy just one.
bool Event::TryConsumeLocked() {
    if (!m_bSignaled) {
        return false;
    }
    if (!m_bManual) {
        m_bSignaled = false;
    }
    return true;
}

bool Event::Wait(uint32_t timeoutMs) {
    std::unique_lock lock(m_mutex);
    ++m_nWaiting;
    bool signaled = true;
    if (timeoutMs == kInfinite) {
        m_cv.wait(lock, [this] { return m_bSignaled; });
    } else {
        // The deadline is absolute, so spurious wake-ups do not extend the wait. A timeout of 0
        // only tests the present state.
        signaled = m_cv.wait_until(lock, DeadlineAfter(timeoutMs), [this] { return m_bSignaled; });
    }
    --m_nWaiting;
    // The lock is held again after the wait, so no other thread can take the event between the
    // wake-up and this call.
    return signaled && TryConsumeLocked();
}

int WaitForAny(Event* const* events, std::size_t count, uint32_t timeoutMs) {
    if (events == nullptr || count == 0 || count > kMaxWaitEvents) {
        return kWaitFailed;
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (events[i] == nullptr) {
            return kWaitFailed;
        }
    }

    detail::MultiWait wait;
    detail::WaitLink links[kMaxWaitEvents];
    for (std::size_t i = 0; i < count; ++i) {
        std::lock_guard lock(events[i]->m_mutex);
        links[i].owner = &wait;
        links[i].next = events[i]->m_pWaiters;
        if (links[i].next != nullptr) {
            links[i].next->prev = &links[i];
        }
        events[i]->m_pWaiters = &links[i];
    }

    const bool infinite = timeoutMs == kInfinite;
    // Fixed once before the loop, so losing a race for an automatic event does not restart the
    // timeout.
    const auto deadline = infinite ? Clock::time_point::max() : DeadlineAfter(timeoutMs);
    int result = kWaitTimeout;
    for (;;) {
        {
            std::lock_guard lock(wait.mutex);
            // Must come before the checks; clearing it after them could erase a Set that arrived
            // in between, and the thread would sleep on.
            wait.notified = false;
        }
        bool found = false;
        for (std::size_t i = 0; i < count && !found; ++i) {
            std::lock_guard lock(events[i]->m_mutex);
            if (events[i]->TryConsumeLocked()) {
                result = static_cast<int>(i);
                found = true;
            }
        }
        if (found) {
            break;
        }
        // A Set after the checks above has raised `notified`, so no wake-up is lost here.
        std::unique_lock lock(wait.mutex);
        if (infinite) {
            wait.cv.wait(lock, [&] { return wait.notified; });
        } else if (!wait.cv.wait_until(lock, deadline, [&] { return wait.notified; })) {
            result = kWaitTimeout;
            break;
        }
    }

    // Every exit from the loop passes here, because the links live on this stack frame. Taking
    // each event's mutex also waits out a Set still walking the list.
    for (std::size_t i = 0; i < count; ++i) {
        std::lock_guard lock(events[i]->m_mutex);
        if (links[i].prev != nullptr) {
            links[i].prev->next = links[i].next;
        } else {
            events[i]->m_pWaiters = links[i].next;
        }
        if (links[i].next != nullptr) {
            links[i].next->prev = links[i].prev;
        }
    }
    return result;
}

}  // namespace platform
