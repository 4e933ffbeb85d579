#pragma once
// devsim/device/: the emulated device (this file): framing and state (device.cpp), the bulk
// pipes as the USB side sees them (device_transfers), what each OBX command does to the
// certificate slots, URL and modes (device_commands), direct mode to the module
// (device_direct_mode); the OBX frame codec it shares with the fuzzers, and the slots' store.
//
// The emulated fiscal device: OBX requests in on bulk OUT 0x03, responses (or the WiFi module's
// raw output while direct mode is open) out on bulk IN 0x81. It knows nothing of how it is
// reached; an adapter (the USB/IP server) moves transfers in and out. Every member is
// thread-safe. Fault knobs act on the next frames or transfers, so tests trigger faults by
// request, never by timing luck.

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "devsim/device/cert_store.h"
#include "devsim/device/obx_codec.h"
#include "devsim/module/wifi_module.h"

namespace devsim {

inline constexpr uint8_t kEndpointOut = 0x03;
inline constexpr uint8_t kEndpointIn = 0x81;

// Transfer statuses, as Linux reports them for URBs.
inline constexpr int32_t kStatusOk = 0;
inline constexpr int32_t kStatusStall = -32;       // -EPIPE
inline constexpr int32_t kStatusFailed = -71;      // -EPROTO
inline constexpr int32_t kStatusCancelled = -104;  // -ECONNRESET
const char* TransferStatusName(int32_t status);

// OBX commands the device understands.
inline constexpr uint8_t kCmdReadUrl = 192;
inline constexpr uint8_t kCmdDiagnostic = 193;
inline constexpr uint8_t kCmdDirectMode = 213;
inline constexpr uint8_t kCmdLoadRoot = 230;
inline constexpr uint8_t kCmdCheckRoot = 231;
inline constexpr uint8_t kCmdLoadClient = 232;
inline constexpr uint8_t kCmdCheckClient = 233;
inline constexpr uint8_t kCmdLoadKey = 234;
inline constexpr uint8_t kCmdCheckKey = 235;
inline constexpr uint8_t kCmdOpenLoad = 236;
inline constexpr uint8_t kCmdCloseLoad = 237;
inline constexpr uint8_t kCmdLoadUrl = 238;
inline constexpr uint8_t kStatusFailedBit = 0x20;  // in status byte 0
inline constexpr uint32_t kSynIntervalMs = 1000;
inline constexpr std::string_view kDirectModeEnd = "QUITTT";

class Device {
  public:
    using Clock = std::chrono::steady_clock;

    Device();
    // With a state file, slots and URL are loaded now and saved on every change.
    explicit Device(std::string stateFile, std::unique_ptr<WifiModule> module = nullptr);
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // --- knobs ---
    void SetLatencyMs(uint32_t ms);
    // Next response: SYN at once and about every 1000 ms for `ms`, then the answer.
    void SetSynForMs(uint32_t ms);
    void NakNextFrames(int n);
    void CorruptNextBcc(int n);
    // Frames are taken and counted, but neither executed nor answered.
    void SetSilent(bool silent);
    // A port reset leaves an open direct mode and the module's state as they are (a device
    // whose USB reset does not restart its firmware).
    void SetResetKeepsDirectMode(bool keep);
    // Module output still queued when "QUITTT" closes direct mode comes out afterwards, as
    // if the device forwarded it regardless (by default it is dropped: the module's output
    // comes back only while direct mode is open).
    void SetKeepStaleModuleOutput(bool keep);
    // The command answers with the failure bit; commands that change state do not run.
    void FailCommand(uint8_t cmd, bool fail);
    void SetDiagnosticText(const std::string& text);
    // After `after` more good transfers, the next n transfers on that pipe fail (kStatusFailed)
    // and move nothing.
    void FailNextTransfers(uint8_t endpoint, int n, int after = 0);
    // Every transfer on the pipe stalls until ClearHalt.
    void StallPipe(uint8_t endpoint);
    // The load command's n-th line from now (1-based) is refused with the failure bit.
    void RefuseLoadLine(uint8_t loadCmd, int n);
    // The check command answers with a digest that differs from the stored text's.
    void AnswerWrongDigest(uint8_t checkCmd, bool on);
    // The URL read answers this text instead of the stored URL; nullopt restores it.
    void SetUrlReadAnswer(std::optional<std::string> text);
    // After n more request frames, the next one is not answered and `detach` runs (without the
    // device's lock), as if the cable were pulled while the host waited.
    void DetachAfterRequests(int n, std::function<void()> detach);
    // One knob of the emulated WiFi module (ModuleEmulator::Knob); empty on success.
    std::string ModuleKnob(std::string_view line);
    // What the module holds (ModuleEmulator::Setting), e.g. "saved wlan ssid".
    std::string ModuleSetting(std::string_view name) const;
    // Hex of every transfer, one line each, and the module's input and output as escaped text
    // ("module < ver\r", "module > AOK\r\n<4.41>"); empty = off. Called with the device's lock
    // held: the sink must not call back into the device.
    void SetTrafficLog(std::function<void(const std::string& line)> sink);

    // --- observations ---
    struct Transfer {
        uint8_t endpoint;
        bool in;
        uint32_t requested;
        uint32_t moved;
        int32_t status;
    };
    std::vector<Transfer> Transfers() const;  // every bulk transfer so far
    struct Frame {
        obx::Bytes bytes;
        obx::FrameError error;
    };
    std::vector<Frame> Frames() const;  // every request frame (good or bad) so far
    int ClearHalts(uint8_t endpoint) const;
    int PortResets() const;
    int FramesReceived() const;
    // Commands of the good request frames the device executed, in order.
    std::vector<uint8_t> Commands() const;
    std::string SlotText(int slot) const;  // kSlotRoot, kSlotClient, kSlotKey
    std::string Url() const;
    bool DirectModeOpen() const;
    bool LoadOpen() const;
    bool Halted(uint8_t endpoint) const;
    // Why the state file could not be read or written; empty when all is well.
    std::string StateError() const;

    // --- the adapter's side ---
    struct OutResult {
        int32_t status;
        uint32_t moved;
    };
    OutResult BulkOut(uint8_t endpoint, const uint8_t* data, std::size_t size);
    struct InResult {
        bool done = false;  // false: nothing due yet
        int32_t status = kStatusOk;
        std::vector<uint8_t> data;
        std::optional<Clock::time_point> nextDue;  // when not done: when to ask again
    };
    // Never blocks. Completes with the bytes that are due (at most maxLen), or with a failure.
    InResult TryBulkIn(uint8_t endpoint, uint32_t maxLen);
    // Blocks until TryBulkIn completes or timeoutMs passes (then done is false).
    InResult BulkIn(uint8_t endpoint, uint32_t maxLen, uint32_t timeoutMs);
    // An IN transfer the host gave up on before it completed.
    void NoteCancelled(uint8_t endpoint, uint32_t requested);
    // False for an endpoint the device does not have.
    bool ClearHalt(uint8_t endpoint);
    // Back to power-on state; stored certificates and URL stay.
    void PortReset();
    // Called (without the device's lock) whenever an IN transfer may have become completable.
    void SetWakeup(std::function<void()> wake);

  private:
    struct Output {
        Clock::time_point due;
        obx::Bytes bytes;
        bool raw;  // module output: may join neighbouring module output in one transfer
    };
    struct Reply {
        std::string data;
        bool failed = false;
    };
    struct PipeState {
        int failNext = 0;
        int passBeforeFail = 0;  // good transfers still due before failNext applies
        bool halted = false;
        int clearHalts = 0;
    };

    PipeState* Pipe(uint8_t endpoint);
    // Whether this transfer is one of the injected failures; counts it down.
    static bool TakeInjectedFailure(PipeState& pipe);
    const PipeState* Pipe(uint8_t endpoint) const;
    void Changed();
    void LogLocked(const std::string& line);
    void LogTransferLocked(uint8_t endpoint, const uint8_t* data, std::size_t size, int32_t status);
    void RecordLocked(uint8_t endpoint, bool in, uint32_t requested, uint32_t moved,
                      int32_t status);
    void FeedLocked(const uint8_t* data, std::size_t size, Clock::time_point now);
    void FeedModuleLocked(const std::string& bytes, Clock::time_point now);
    void HandleFrameLocked(obx::RequestReader::Candidate& frame, Clock::time_point now);
    Reply ExecuteLocked(const obx::Request& request);
    void QueueLocked(Clock::time_point due, obx::Bytes bytes, bool raw);
    void CloseDirectModeLocked();
    InResult TakeInLocked(uint8_t endpoint, uint32_t maxLen, Clock::time_point now);
    void SaveStateLocked();

    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::function<void()> wake_;
    std::function<void(const std::string&)> log_;

    // knobs
    uint32_t latencyMs_ = 0;
    uint32_t synForMs_ = 0;
    int nakNext_ = 0;
    int corruptNext_ = 0;
    bool silent_ = false;
    bool resetKeepsDirectMode_ = false;
    bool keepStaleOutput_ = false;
    std::array<bool, 256> failCommand_{};
    std::string diagnosticText_ = "PASS";
    std::array<int, 256> refuseLine_{};  // per load command: lines until the refused one
    std::array<bool, 256> wrongDigest_{};
    std::optional<std::string> urlReadAnswer_;
    int detachAfter_ = -1;  // requests still answered before the detach; -1 off
    std::function<void()> detach_;
    bool detachDue_ = false;

    // device state
    PipeState out_;
    PipeState in_;
    obx::RequestReader reader_;
    std::deque<Output> output_;
    bool directMode_ = false;
    std::size_t quitMatched_ = 0;  // bytes of "QUITTT" seen so far, held back from the module
    bool loadOpen_ = false;
    std::unique_ptr<WifiModule> module_;
    CertStore store_;
    std::string stateFile_;
    std::string stateError_;

    // observations, the oldest dropped past the bound so a long run stays small
    static constexpr std::size_t kMaxObservations = 100000;
    std::deque<Transfer> transfers_;
    std::deque<Frame> frames_;
    std::deque<uint8_t> commands_;
    int framesReceived_ = 0;
    int portResets_ = 0;
};

}  // namespace devsim
