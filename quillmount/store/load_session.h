#pragma once
// The locker of a certificate load: the only writer of its open (236) and its close (237).
//
// Between the two the device holds half of the new texts, so the load also holds the first
// signal (a command line finishes the load rather than cut it) until its close has gone out:
// the hold ends only after the close was sent, never before. A load still open when the locker
// goes is closed then.

#include <atomic>
#include <cstdint>
#include <functional>
#include <utility>

namespace quillmount {

class LoadSession {
  public:
    // `send` sends one request with an empty argument; `open` is the flag that others (the
    // command line's stop) read; only this locker writes it.
    LoadSession(std::function<bool(uint8_t)> send, std::atomic<bool>& open)
        : m_send(std::move(send)), m_open(open) {}
    ~LoadSession() { Close(); }
    LoadSession(const LoadSession&) = delete;
    LoadSession& operator=(const LoadSession&) = delete;

    // Sends the open. The device may have taken it and lost only its answer: a failed open is
    // not closed, as the device's own failure leaves it.
    bool Open();
    // Sends the close of a load that is open, then lets a held signal go. True when it went out
    // (or nothing was open). After it the locker is spent.
    bool Close();
    // A step failed: the load is left open, as it always has been, and the locker sends nothing.
    void Abandon();

    bool IsOpen() const { return m_open; }

  private:
    void Release();

    std::function<bool(uint8_t)> m_send;
    std::atomic<bool>& m_open;
    bool m_held = false;
};

}  // namespace quillmount
