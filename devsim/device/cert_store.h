#pragma once
// What the device keeps across commands and restarts: three certificate slots filled line by
// line, and the service URL. No locking here; the device serialises access.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace devsim {

inline constexpr int kSlotRoot = 0;
inline constexpr int kSlotClient = 1;
inline constexpr int kSlotKey = 2;
inline constexpr int kSlotCount = 3;

// One argument of the load commands: "OIB,offset,line".
struct LoadLine {
    std::string oib;
    uint32_t offset = 0;
    std::string text;
};

inline constexpr std::size_t kMaxOibLength = 63;
inline constexpr std::size_t kMaxLineLength = 128;
inline constexpr std::size_t kMaxSlotText = 64 * 1024;
inline constexpr std::size_t kMaxUrlLength = 212;  // must fit one response

// Empty when the argument is not of that form (or a field is out of bounds).
std::optional<LoadLine> ParseLoadLine(std::string_view argument);

// MD5 as 32 upper-case hex characters; empty if the digest could not be computed.
std::string Md5Hex(std::string_view bytes);

class CertStore {
  public:
    // Stores the line at its offset; offset 0 starts the slot afresh. False when the slot would
    // outgrow its bound (the slot is then unchanged).
    bool Store(int slot, const LoadLine& line);
    bool Empty(int slot) const { return slots_[slot].lines.empty(); }
    // The slot's lines, each ended by CR LF and placed at its offset.
    std::string Text(int slot) const;
    // "OIB," + Md5Hex(Text); empty for an empty slot or when MD5 failed.
    std::string CheckRecord(int slot) const;

    const std::string& Url() const { return url_; }
    void SetUrl(std::string url) { url_ = std::move(url); }

    // A small text file; both return false with a reason in `error`.
    bool Save(const std::string& path, std::string* error) const;
    bool Load(const std::string& path, std::string* error);

  private:
    struct Slot {
        std::string oib;
        std::map<uint32_t, std::string> lines;
    };
    std::array<Slot, kSlotCount> slots_;
    std::string url_;
};

}  // namespace devsim
