#pragma once
// A link driver object without a device: each raw write queues the chunks scripted for exactly
// that text, each raw read takes one chunk ("" is an empty read, kReadError a failed one), and
// framed commands answer from a queue of results.

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "kobri/ikobri.h"

namespace testing_link {

inline const std::string kReadError = "<read error>";

class FakeModuleLink : public iKOBRI {
  public:
    bool IsConnected() override { return connected; }
    int32_t SendCommand(uint16_t command, const char*) override {
        commands.push_back(command);
        log.push_back("cmd " + std::to_string(command));
        int32_t result = 0;
        if (!results.empty()) {
            result = results.front();
            results.pop_front();
        }
        // The driver's response record: the text, then the status bytes at 256. A failure the
        // device answered carries bit 0x20 of status byte 0; one it did not answer is all zero.
        record.fill(0);
        if (result == 0 || answered) {
            std::copy_n(response.begin(), std::min<std::size_t>(response.size(), 255),
                        record.begin());
            record[256] = result == 0 ? 0 : 0x20;
        }
        return result;
    }
    const char* GetResponse(int32_t* length) override {
        if (length != nullptr) {
            *length = static_cast<int32_t>(strnlen(record.data(), 256));
        }
        return record.data();
    }
    int32_t WriteRaw(const uint8_t* buffer, int32_t length) override {
        const std::string text(reinterpret_cast<const char*>(buffer), std::size_t(length));
        log.push_back("raw " + text);
        written += text;
        if (auto it = answers.find(text); it != answers.end()) {
            reads.insert(reads.end(), it->second.begin(), it->second.end());
        }
        return writeLimit < 0 ? length : std::min(length, writeLimit);
    }
    int32_t ReadRaw(uint8_t* buffer, int32_t capacity) override {
        ++readCalls;
        if (reads.empty()) {
            return 0;
        }
        std::string chunk = reads.front();
        reads.pop_front();
        if (chunk == kReadError) {
            connected = connected && !disconnectOnReadError;
            return -1;
        }
        if (chunk.size() > std::size_t(capacity)) {
            reads.push_front(chunk.substr(std::size_t(capacity)));
            chunk.resize(std::size_t(capacity));
        }
        std::copy(chunk.begin(), chunk.end(), buffer);
        return static_cast<int32_t>(chunk.size());
    }

    std::map<std::string, std::vector<std::string>> answers;
    std::deque<std::string> reads;
    std::deque<int32_t> results;
    std::string response = "PASS";
    // Whether a failing framed command was answered (with the failure bit) or met silence.
    bool answered = true;
    std::array<char, 262> record{};
    bool connected = true;
    // A failed read is the device going away: IsConnected says so from then on.
    bool disconnectOnReadError = false;
    std::vector<uint16_t> commands;
    std::vector<std::string> log;
    std::string written;
    int32_t writeLimit = -1;
    int readCalls = 0;
};

}  // namespace testing_link
