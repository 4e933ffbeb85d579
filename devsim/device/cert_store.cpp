/*
 * Keeps certificate text in numbered slots as lines keyed by offset, and turns it into checkable
 * and storable forms. A load argument goes through ParseLoadLine into Store; Text later joins the
 * lines by offset, and CheckRecord hashes that text with Md5Hex. Save writes the URL and all lines
 * as one entry each, with free text in hex so that blanks and line ends cannot break the format,
 * and Load applies the same bounds again before it replaces the object. Slot numbers passed to the
 * methods are used as array indexes unchecked, so callers must keep them from 0 to kSlotCount - 1.
 */
#include "devsim/device/cert_store.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace devsim {

namespace {

constexpr const char* kStateMagic = "talvorin-devsim-state 1";
constexpr std::size_t kMaxStateFile = 1024 * 1024;

bool AllDigits(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

// Hex with a leading 'x' so that an empty text is still one token.
std::string ToField(std::string_view text) {
    static const char kHex[] = "0123456789abcdef";
    std::string out = "x";
    // unsigned char keeps bytes from 0x80 up positive, so the shift yields an index from 0 to 15.
    // "AB" becomes "x4142".
    for (unsigned char c : text) {
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0x0F]);
    }
    return out;
}

std::optional<std::string> FromField(std::string_view field) {
    // The 'x' plus two digits per byte always makes an odd length; "x" alone is the empty text.
    // Only lower-case hex is taken, as ToField writes it.
    if (field.empty() || field[0] != 'x' || field.size() % 2 != 1) {
        return std::nullopt;
    }
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = 1; i < field.size(); i += 2) {
        const int hi = nibble(field[i]);
        const int lo = nibble(field[i + 1]);
        if (hi < 0 || lo < 0) {
            return std::nullopt;
        }
        out.push_back(static_cast<char>(hi << 4 | lo));
    }
    return out;
}

std::size_t TextSize(const std::map<uint32_t, std::string>& lines) {
    std::size_t size = 0;
    for (const auto& [offset, line] : lines) {
        // The 2 stands for the CR LF that Text adds after each line.
        size += line.size() + 2;
    }
    return size;
}

}  // namespace

std::optional<LoadLine> ParseLoadLine(std::string_view argument) {
    const std::size_t first = argument.find(',');
    if (first == std::string_view::npos) {
        return std::nullopt;
    }
    // Only the first two commas separate fields, so the text may hold commas itself: "123,64,a,b"
    // gives OIB "123", offset 64 and text "a,b".
    const std::size_t second = argument.find(',', first + 1);
    if (second == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view oib = argument.substr(0, first);
    const std::string_view offset = argument.substr(first + 1, second - first - 1);
    const std::string_view text = argument.substr(second + 1);
    // Ten digits cover every offset a slot can hold; more would overflow the parse below.
    if (oib.empty() || oib.size() > kMaxOibLength || !AllDigits(offset) || offset.size() > 10 ||
        text.size() > kMaxLineLength || text.find_first_of("\r\n") != std::string_view::npos) {
        return std::nullopt;
    }
    // Ten digits can reach 9999999999, which needs more than 32 bits, so the value is built in 64
    // and narrowed only after the range check.
    uint64_t value = 0;
    for (char c : offset) {
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    if (value >= kMaxSlotText) {
        return std::nullopt;
    }
    return LoadLine{std::string(oib), static_cast<uint32_t>(value), std::string(text)};
}

std::string Md5Hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    const bool ok =
        EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_md5(), nullptr) == 1 &&
        size == 16;
    // The device may run on a thread it does not own and that is never joined (umockdev's):
    // leave no per-thread OpenSSL state behind on it.
    OPENSSL_thread_stop();
    if (!ok) {
        return {};
    }
    std::string out;
    // Two digits and the NUL that snprintf writes; a byte of 10 gives "0A".
    char hex[3];
    for (unsigned int i = 0; i < size; ++i) {
        std::snprintf(hex, sizeof(hex), "%02X", digest[i]);
        out += hex;
    }
    return out;
}

bool CertStore::Store(int slot, const LoadLine& line) {
    Slot& s = slots_[slot];
    // The change is made on a copy, so a refused line leaves the slot as it was. Offset 0 starts
    // from an empty map, which drops the old lines; a repeated offset replaces its line. The OIB
    // of the latest accepted line holds for the whole slot.
    std::map<uint32_t, std::string> lines =
        line.offset == 0 ? std::map<uint32_t, std::string>{} : s.lines;
    lines[line.offset] = line.text;
    if (TextSize(lines) > kMaxSlotText) {
        return false;
    }
    s.lines = std::move(lines);
    s.oib = line.oib;
    return true;
}

std::string CertStore::Text(int slot) const {
    // Each line lands at its offset: a lost line leaves a gap of NULs and a wrong offset cuts
    // into its neighbour, so either shows in the check record's digest.
    std::string text;
    // The map yields offsets in ascending order, and resize either pads or cuts. After "abc" at 0
    // the text is 5 bytes long: a line at 5 fits exactly, one at 7 leaves two NULs, and one at 3
    // removes the CR LF.
    for (const auto& [offset, line] : slots_[slot].lines) {
        text.resize(offset, '\0');
        text += line;
        text += "\r\n";
    }
    return text;
}

std::string CertStore::CheckRecord(int slot) const {
    if (Empty(slot)) {
        return {};
    }
    const std::string md5 = Md5Hex(Text(slot));
    if (md5.empty()) {
        return {};
    }
    return slots_[slot].oib + "," + md5;
}

bool CertStore::Save(const std::string& path, std::string* error) const {
    std::ostringstream out;
    out << kStateMagic << "\n";
    out << "url " << ToField(url_) << "\n";
    for (int i = 0; i < kSlotCount; ++i) {
        // Each entry repeats the slot's OIB, so an entry can be read alone; a slot without lines
        // writes nothing.
        for (const auto& [offset, line] : slots_[i].lines) {
            out << "line " << i << " " << offset << " " << ToField(slots_[i].oib) << " "
                << ToField(line) << "\n";
        }
    }
    // Written aside and renamed, so that a crash never leaves half a file.
    const std::string temp = path + ".tmp";
    {
        std::ofstream file(temp, std::ios::binary | std::ios::trunc);
        file << out.str();
        // A failed open leaves the stream in a failed state, so this one test covers opening,
        // writing and flushing. The inner block closes the file before the rename.
        if (!file.flush()) {
            *error = "cannot write " + temp;
            return false;
        }
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        *error = "cannot rename " + temp + " to " + path;
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

bool CertStore::Load(const std::string& path, std::string* error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        *error = "cannot open " + path;
        return false;
    }
    // One byte more than the limit is asked for, so a file that is too large shows itself without
    // being read whole. A shorter file is normal: gcount tells how much arrived.
    std::string content(kMaxStateFile + 1, '\0');
    file.read(content.data(), static_cast<std::streamsize>(content.size()));
    content.resize(static_cast<std::size_t>(file.gcount()));
    if (content.size() > kMaxStateFile) {
        *error = path + " is larger than a state file can be";
        return false;
    }
    // Entries go into a separate object that replaces this one only at the end, so any error
    // leaves the current slots and URL untouched.
    CertStore loaded;
    std::istringstream in(content);
    std::string line;
    if (!std::getline(in, line) || line != kStateMagic) {
        *error = path + " is not a device state file";
        return false;
    }
    int number = 1;
    while (std::getline(in, line)) {
        ++number;
        if (line.empty()) {
            continue;
        }
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        // Stays false for an unknown kind, which therefore rejects the file.
        bool ok = false;
        if (kind == "url") {
            std::string field;
            // A missing field stays empty and is refused by FromField, while an empty URL is
            // stored as "x" and accepted.
            words >> field;
            const auto url = FromField(field);
            ok = url && url->size() <= kMaxUrlLength;
            if (ok) {
                loaded.url_ = *url;
            }
        } else if (kind == "line") {
            int slot = -1;
            uint32_t offset = 0;
            std::string oibField;
            std::string textField;
            words >> slot >> offset >> oibField >> textField;
            const auto oib = FromField(oibField);
            const auto text = FromField(textField);
            // words turns false when a field is missing or a number does not parse. The slot range
            // must be checked here, before the slot is used as an index.
            ok = words && slot >= 0 && slot < kSlotCount && oib && text && !oib->empty() &&
                 oib->size() <= kMaxOibLength && text->size() <= kMaxLineLength &&
                 offset < kMaxSlotText;
            if (ok) {
                Slot& s = loaded.slots_[slot];
                s.oib = *oib;
                s.lines[offset] = *text;
                // Short lines can still add up to too much, so the total is checked after each
                // one, as in Store.
                ok = TextSize(s.lines) <= kMaxSlotText;
            }
        }
        if (!ok) {
            *error = path + ":" + std::to_string(number) + ": unreadable entry";
            return false;
        }
    }
    *this = std::move(loaded);
    return true;
}

}  // namespace devsim
