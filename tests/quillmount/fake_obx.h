/*
 * Plays the device side of a request function in memory, so that upload and check code can run
 * without hardware. Request wraps Answer, which logs the command, applies the scripted faults in a
 * fixed order and then acts on the stored state. Load commands fill slotText and slotOib under
 * their own number, and the matching check command reads the same entries back as an OIB and a
 * digest. State lasts as long as the object, so a test that needs an empty device assigns a new
 * FakeObx.
 */
#pragma once
// obx_request stand-in for the logic tests: three slots filled line by line at their offsets and
// answered with "OIB,MD5", the URL, and scripted refusals. Every request is recorded.

#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "quillmount/certificates/md5_hex.h"
#include "quillmount/store/obx_commands.h"

namespace quillmount_test {

struct FakeObx {
    struct Sent {
        uint16_t command;
        std::string argument;
    };
    std::vector<Sent> sent;
    std::map<uint16_t, std::string> slotText;  // by load command
    std::map<uint16_t, std::string> slotOib;
    std::string url;
    std::set<uint16_t> failing;                  // answered with the failure bit
    std::map<uint16_t, int> refuseLine;          // load command -> 1-based line refused
    std::map<uint16_t, std::string> answerWith;  // fixed response text
    int result = 0;                              // obx_request's result
    uint8_t extraStatus = 0;                     // more bits of status byte 0 in every answer
    bool fillAll = false;                        // 256 bytes without NUL

    // Slots are keyed by load command and the check command is one higher, so check 0xEB finds the
    // slot that load 0xEA filled.
    static uint16_t LoadOf(uint16_t check) { return uint16_t(check - 1); }

    // A negative result returns before status is touched. Otherwise extraStatus is ORed in, so a
    // failing command with extraStatus 0x01 ends with status byte 0x21.
    int Request(uint16_t command, const char* argument, char* response, uint8_t* status) {
        const int answered = Answer(command, argument, response, status);
        if (answered < 0) {
            return answered;
        }
        status[0] |= extraStatus;
        return result;
    }

    // The order of the tests decides which script wins: negative result, fillAll, failing,
    // answerWith, then the simulated device. A command caught by one of the first four is still
    // recorded but leaves the slots and the URL unchanged.
    int Answer(uint16_t command, const char* argument, char* response, uint8_t* status) {
        sent.push_back({command, argument});
        if (result < 0) {
            return result;
        }
        // Copies at most 256 bytes and adds no terminator, so the caller needs a zeroed buffer of
        // that size to find the end of a shorter text.
        auto answer = [&](const std::string& text) {
            std::memcpy(response, text.data(), std::min<std::size_t>(text.size(), 256));
        };
        if (fillAll) {
            std::memset(response, 'A', 256);
            return 0;
        }
        if (failing.count(command)) {
            status[0] = quillmount::kStatusCommandFailed;
            return 0;
        }
        if (auto found = answerWith.find(command); found != answerWith.end()) {
            answer(found->second);
            return 0;
        }
        const std::string arg = argument;
        switch (command) {
            case quillmount::CMD_READ_URL:
                answer(url);
                return 0;
            case quillmount::CMD_LOAD_URL:
                // Drops the two characters "0," in front of the URL; a shorter argument would make
                // substr throw.
                url = arg.substr(2);
                return 0;
            case quillmount::CMD_CHECK_ROOT_CERT:
            case quillmount::CMD_CHECK_CLIENT_CERT:
            case quillmount::CMD_CHECK_CLIENT_KEY: {
                // A slot that was never loaded reads as empty text and is answered as a failed
                // command.
                const std::string& text = slotText[LoadOf(command)];
                if (text.empty()) {
                    status[0] = quillmount::kStatusCommandFailed;
                } else {
                    answer(slotOib[LoadOf(command)] + "," + quillmount::Md5Hex(text));
                }
                return 0;
            }
            case quillmount::CMD_LOAD_ROOT_CERT:
            case quillmount::CMD_LOAD_CLIENT_CERT:
            case quillmount::CMD_LOAD_CLIENT_KEY: {
                int& lines = linesSeen[command];
                // The count runs on across uploads. An unset refuseLine entry is 0, which the
                // count, starting at 1, does not meet.
                if (++lines == refuseLine[command]) {
                    status[0] = quillmount::kStatusCommandFailed;
                    return 0;
                }
                const auto first = arg.find(',');
                const auto second = arg.find(',', first + 1);
                const std::size_t offset = std::stoul(arg.substr(first + 1, second - first - 1));
                std::string& text = slotText[command];
                if (offset == 0) {
                    text.clear();
                }
                text.resize(offset, '\0');  // a gap or an overlap changes the digest
                // Each piece gets a two-byte line end, so after 64 characters at offset 0 the next
                // piece belongs at 66.
                text += arg.substr(second + 1) + "\r\n";
                slotOib[command] = arg.substr(0, first);
                return 0;
            }
            default:
                return 0;
        }
    }

    std::vector<uint16_t> Commands() const {
        std::vector<uint16_t> commands;
        for (const auto& s : sent) {
            commands.push_back(s.command);
        }
        return commands;
    }

    std::map<uint16_t, int> linesSeen;
};

}  // namespace quillmount_test
