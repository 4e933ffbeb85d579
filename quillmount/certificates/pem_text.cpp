#include "quillmount/certificates/pem_text.h"

#include <string_view>

#include "shell/text/trim.h"

namespace quillmount {

void PemToText(const char* bytes, std::ptrdiff_t length, std::string& output) {
    output.clear();
    if (bytes == nullptr || length <= 0 || bytes[0] == '\0') {
        return;
    }
    std::string_view text(bytes, static_cast<std::size_t>(length));
    text = text.substr(0, text.find('\0'));
    text = shell::Trim(text, shell::kTrimSet);
    if (text.empty()) {
        return;
    }

    if (text.find("\r\n") != std::string_view::npos || text.find('\n') == std::string_view::npos) {
        output.assign(text);
        return;
    }
    // Sized in advance so a key text is written once and no partial copy is freed unwiped.
    std::size_t size = 2;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n') {
            ++size;
        } else if (text[i - 1] != '\n') {  // trimmed, so text[0] is never LF
            size += 2;
        }
    }
    output.reserve(size);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n') {
            output.push_back(text[i]);
        } else if (text[i - 1] != '\n') {
            output.append("\r\n");
        }
    }
    output.append("\r\n");
}

}  // namespace quillmount
