#pragma once
// A link driver object without a device: each raw write queues the chunks scripted for exactly
// that text, each raw read takes one chunk ("" is an empty read, kReadError a failed one), and
// framed commands answer from a queue of results.

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "kobri/ikobri.h"

namespace testing_link {

inline const std::string kReadError = "<read error>";

class FakeModuleLink : public iKOBRI {
  public:
    bool IsConnected() override { return true; }
    int32_t SendCommand(uint16_t command, const char*) override {
        commands.push_back(command);
        log.push_back("cmd " + std::to_string(command));
        int32_t result = 0;
        if (!results.empty()) {
            result = results.front();
            results.pop_front();
        }
        return result;
    }
    const char* GetResponse(int32_t* length) override {
        if (length != nullptr) {
            *length = static_cast<int32_t>(response.size());
        }
        return response.c_str();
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
    std::vector<uint16_t> commands;
    std::vector<std::string> log;
    std::string written;
    int32_t writeLimit = -1;
    int readCalls = 0;
};

}  // namespace testing_link
