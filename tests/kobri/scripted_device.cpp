/*
 * Plays the device's half of the link: `Write` logs the frame, runs the script and queues its
 * timed chunks, and `Read` hands them out in queue order. One mutex guards the queue, the log and
 * the hold and shutdown flags; the condition variable wakes a waiting `Read` on new bytes, a hold
 * change or shutdown. The script runs with the mutex held and must not call locking methods of
 * this object, whereas hooks run after it is released and may.
 */
#include "scripted_device.h"

#include <algorithm>
#include <cstring>

namespace kobri_test {

bool ScriptedDevice::Open(int32_t port, int32_t baud) {
    m_openPort = port;
    m_openBaud = baud;
    return m_connected;
}

void ScriptedDevice::SetConnected(bool connected) {
    m_connected = connected;
    if (connected) {
        m_attached.Set();
    } else {
        m_attached.Reset();
    }
}

void ScriptedDevice::SetWriteStatuses(std::vector<uint32_t> statuses) {
    std::lock_guard lock(m_mutex);
    m_writeStatuses = std::move(statuses);
}

int32_t ScriptedDevice::Write(const uint8_t* buffer, int32_t length) {
    std::unique_lock lock(m_mutex);
    const std::size_t attempt = m_writes.size();
    // Statuses are matched to attempts, failed ones included, and attempts past the list succeed.
    // The script index counts accepted writes only: after one failed write, the next attempt is
    // still index 0.
    const uint32_t status = attempt < m_writeStatuses.size() ? m_writeStatuses[attempt] : 0;
    Bytes frame(buffer, buffer + length);
    m_writes.push_back({frame, status});
    m_lastStatus = status;
    if (status != 0) {
        return 0;
    }
    const auto now = Clock::now();
    const int index = m_accepted++;
    for (Chunk& chunk : m_script(frame, index)) {
        m_pending.push_back(
            {now + std::chrono::milliseconds(chunk.afterMs), std::move(chunk.bytes)});
    }
    m_cv.notify_all();
    // Copied under the lock but called after unlocking; a hook that calls `Deliver` would
    // otherwise deadlock on the non-recursive mutex.
    const auto hook = m_writeHook;
    lock.unlock();
    if (hook) {
        hook(index);
    }
    return length;
}

int32_t ScriptedDevice::Read(uint8_t* buffer, int32_t capacity) {
    std::unique_lock lock(m_mutex);
    const auto deadline = Clock::now() + std::chrono::milliseconds(m_emptyReadMs.load());
    ++m_readsWaiting;
    m_cv.notify_all();
    // Lowers the count on every return path. It is declared after `lock`, so it is destroyed
    // first, while the mutex is still held.
    struct Leave {
        int& count;
        ~Leave() { --count; }
    } leave{m_readsWaiting};
    for (;;) {
        if (m_shutdown) {
            return 0;
        }
        if (m_hold) {
            m_cv.wait(lock);
            continue;
        }
        const auto now = Clock::now();
        // Only the front chunk is examined, so one due earlier but queued later waits its turn.
        // Testing this before the deadline lets bytes already due win over a timeout.
        if (!m_pending.empty() && m_pending.front().due <= now) {
            Bytes& head = m_pending.front().bytes;
            // A read never joins two chunks. Ten bytes read with capacity 4 come out as 4, 4 and
            // 2.
            const std::size_t k =
                std::min<std::size_t>(head.size(), static_cast<std::size_t>(capacity));
            std::memcpy(buffer, head.data(), k);
            head.erase(head.begin(), head.begin() + static_cast<std::ptrdiff_t>(k));
            if (head.empty()) {
                m_pending.pop_front();
            }
            return static_cast<int32_t>(k);
        }
        if (now >= deadline) {
            return 0;
        }
        const auto wakeAt =
            m_pending.empty() ? deadline : std::min(deadline, m_pending.front().due);
        m_cv.wait_until(lock, wakeAt);
    }
}

uint32_t ScriptedDevice::GetLastStatus() {
    std::lock_guard lock(m_mutex);
    return m_lastStatus;
}

void ScriptedDevice::Reset() {
    ++m_resets;
    std::function<void()> hook;
    {
        // A restarted device has forgotten what it was about to send.
        std::lock_guard lock(m_mutex);
        m_pending.clear();
        hook = m_resetHook;
    }
    if (hook) {
        hook();
    }
}

void ScriptedDevice::Deliver(Bytes bytes) {
    std::lock_guard lock(m_mutex);
    m_pending.push_back({Clock::now(), std::move(bytes)});
    m_cv.notify_all();
}

void ScriptedDevice::SetResetHook(std::function<void()> hook) {
    std::lock_guard lock(m_mutex);
    m_resetHook = std::move(hook);
}

void ScriptedDevice::SetWriteHook(std::function<void(int)> hook) {
    std::lock_guard lock(m_mutex);
    m_writeHook = std::move(hook);
}

bool ScriptedDevice::WaitForReadInFlight(uint32_t timeoutMs) {
    std::unique_lock lock(m_mutex);
    return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                         [&] { return m_readsWaiting > 0; });
}

void ScriptedDevice::HoldReads(bool hold) {
    std::lock_guard lock(m_mutex);
    m_hold = hold;
    m_cv.notify_all();
}

void ScriptedDevice::Shutdown() {
    // `Read` tests this flag before the hold, so even a held read ends. Nothing clears it again.
    std::lock_guard lock(m_mutex);
    m_shutdown = true;
    m_connected = false;
    m_attached.Reset();
    m_cv.notify_all();
}

std::vector<WrittenFrame> ScriptedDevice::Writes() const {
    std::lock_guard lock(m_mutex);
    return m_writes;
}

}  // namespace kobri_test
