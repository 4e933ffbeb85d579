#include "meshwarden/module/module_command.h"

#include <algorithm>

#include "meshwarden/module/module_channel.h"

namespace meshwarden {

std::string BlanksToDollars(std::string text) {
    std::replace(text.begin(), text.end(), ' ', '$');
    return text;
}

bool IsPlainValue(std::string_view value) {
    return std::none_of(value.begin(), value.end(), [](char c) {
        // The cast matters where char is signed: the UTF-8 byte 0xC3 would be -61, below 0x20, and
        // an accented SSID would be refused.
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

std::optional<std::string> ValueCommand(std::string_view verb, std::string_view value) {
    if (!IsPlainValue(value)) {
        return std::nullopt;
    }
    std::string command(verb);
    command += ' ';
    command += value;
    command += '\r';
    return command;
}

bool JoinNetwork(ModuleChannel& channel, const std::string& command, int tries,
                 std::string& reply) {
    if (!channel.SendModuleCommand(command, &reply, tries,
                                   channel.Link().m_module.ModuleVersion()) ||
        reply.empty()) {
        return false;
    }
    if (reply.find("DHCP") == std::string::npos) {
        std::string more;
        const bool read = channel.ReadModuleReply(more, tries, {});
        reply += more;
        if (!read) {
            return false;
        }
    }
    return !IsModuleError(reply);
}

}  // namespace meshwarden
