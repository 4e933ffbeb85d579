#include "devsim/knob_table.h"

#include <algorithm>
#include <charconv>

namespace devsim {

std::vector<std::string> SplitWords(std::string_view line, std::string_view separators) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < line.size()) {
        i = line.find_first_not_of(separators, i);
        if (i == std::string_view::npos) {
            break;
        }
        const std::size_t end = std::min(line.find_first_of(separators, i), line.size());
        words.emplace_back(line.substr(i, end - i));
        i = end;
    }
    return words;
}

std::string ApplyKnobLine(const KnobSet& set, const KnobTarget& target, std::string_view line) {
    std::vector<std::string> words = SplitWords(line, set.separators);
    if (words.empty()) {
        return std::string(set.empty);
    }
    const std::string name = words[0];
    const int args = static_cast<int>(words.size()) - 1;
    for (const KnobRow& knob : set.knobs) {
        if (knob.name != name || args < knob.minArgs ||
            (knob.maxArgs != kAnyArgs && args > knob.maxArgs)) {
            continue;
        }
        // The name is the first word, so its first occurrence is where it stands.
        const std::size_t at = line.find(name) + name.size();
        KnobCall call{{words.begin() + 1, words.end()}, line.substr(at)};
        if (KnobResult result = knob.apply(target, call)) {
            return *result;
        }
        break;
    }
    return std::string(set.unknown) + std::string(line);
}

std::optional<uint32_t> KnobNumber(std::string_view word, uint32_t max) {
    int base = 10;
    if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
        word.remove_prefix(2);
        base = 16;
    }
    uint32_t value = 0;
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value, base);
    if (ec != std::errc() || end != word.data() + word.size() || value > max) {
        return std::nullopt;
    }
    return value;
}

std::string KnobForm(const KnobRow& knob) {
    std::string form(knob.name);
    if (!knob.args.empty()) {
        form += " ";
        form += knob.args;
    }
    return form;
}

}  // namespace devsim
