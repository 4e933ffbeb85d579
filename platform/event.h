#pragma once
// Events with manual or automatic reset, and waiting for one or any of several of them, with the
// semantics the link driver's hand-over relies on. Waiting allocates nothing.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace platform {

inline constexpr uint32_t kInfinite = 0xFFFFFFFFu;

// Results of a wait that are not an event index.
inline constexpr int kWaitTimeout = -1;
inline constexpr int kWaitFailed = -2;

// At most this many events in one WaitForAny.
inline constexpr std::size_t kMaxWaitEvents = 8;

class Event;

namespace detail {
struct MultiWait;
// One link of a WaitForAny in the waiter list of one event; lives on the waiter's stack.
struct WaitLink {
    MultiWait* owner = nullptr;
    WaitLink* prev = nullptr;
    WaitLink* next = nullptr;
};
}  // namespace detail

class Event {
  public:
    enum class ResetMode { Manual, Automatic };

    Event(ResetMode mode, bool initiallySet);
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();
    // True when the event was set within timeoutMs (kInfinite: no limit). An automatic-reset event
    // is cleared by the wait that consumes it.
    bool Wait(uint32_t timeoutMs = kInfinite);
    bool IsSet() const;
    // Threads inside Wait or WaitForAny on this event that a Set from now on will wake.
    std::size_t Waiters() const;

  private:
    friend int WaitForAny(Event* const* events, std::size_t count, uint32_t timeoutMs);
    bool TryConsumeLocked();

    const bool m_bManual;
    bool m_bSignaled;
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    detail::WaitLink* m_pWaiters = nullptr;
    std::size_t m_nWaiting = 0;  // single waiters in Wait
};

// Waits until one of the events is set. Events are checked in the order given, so with several set
// the lowest index wins (and only that one is consumed). Returns the index, kWaitTimeout, or
// kWaitFailed for a bad argument (no events, more than kMaxWaitEvents, a null event).
int WaitForAny(Event* const* events, std::size_t count, uint32_t timeoutMs);

}  // namespace platform
