/*
 * Decides whether a certificate's issuer counts as a demo CA and takes the host out of an https
 * URL. The setting is split into words, and each is looked for in the issuer's CN and O values
 * until one matches; an empty list matches nothing. Case is folded for ASCII letters only, so
 * other letters must match byte for byte.
 */
#include "quillmount/certificates/demo_issuer.h"

namespace quillmount {

std::vector<std::string> SplitIssuerWords(std::string_view setting) {
    std::vector<std::string> words;
    std::string word;
    // The added comma ends the last word, so the loop stores it like the others.
    for (char c : std::string(setting) + ",") {
        if (c == ',' || c == ' ' || c == '\t' || c == ';') {
            if (!word.empty()) {
                words.push_back(std::move(word));
            }
            // A moved-from string has unspecified content, so it is emptied before the next word.
            word.clear();
        } else {
            word += c;
        }
    }
    return words;
}

namespace {

// Letters (the bytes of UTF-8 letters too) and digits make words; blanks and punctuation end one.
// "Demo" is thus found in "Demo CA 2014" and "Fina-Demo", not in "Demonstrator".
bool WordCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           (static_cast<unsigned char>(c) >= 0x80);
}

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool HoldsWord(std::string_view text, std::string_view word) {
    if (word.empty() || text.size() < word.size()) {
        return false;
    }
    // A hit inside a longer word does not end the search: for "demo" in "Demonstrator Demo",
    // position 0 fails because 'n' follows, and position 13 succeeds.
    for (std::size_t at = 0; at + word.size() <= text.size(); ++at) {
        bool same = true;
        for (std::size_t i = 0; i < word.size() && same; ++i) {
            same = Lower(text[at + i]) == Lower(word[i]);
        }
        if (same && (at == 0 || !WordCharacter(text[at - 1])) &&
            (at + word.size() == text.size() || !WordCharacter(text[at + word.size()]))) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool IsDemoIssuer(const CertificateFacts& facts, const std::vector<std::string>& words) {
    for (const std::string& value : facts.issuerCnAndO) {
        for (const std::string& word : words) {
            if (HoldsWord(value, word)) {
                return true;
            }
        }
    }
    return false;
}

std::string UrlHost(std::string_view url) {
    constexpr std::string_view kScheme = "https://";
    if (url.size() < kScheme.size()) {
        return {};
    }
    for (std::size_t i = 0; i < kScheme.size(); ++i) {
        if (Lower(url[i]) != kScheme[i]) {
            return {};
        }
    }
    url.remove_prefix(kScheme.size());
    // Without a delimiter this is npos and substr takes the whole rest. "Host.:8443/a" is cut to
    // "Host." here and ends as "host".
    const std::size_t end = url.find_first_of(":/?#");
    std::string host(url.substr(0, end));
    for (char& c : host) {
        c = Lower(c);
    }
    while (!host.empty() && host.back() == '.') {
        host.pop_back();  // the root label: "host." is the same host
    }
    return host;
}

}  // namespace quillmount
