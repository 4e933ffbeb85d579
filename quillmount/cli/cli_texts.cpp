/*
 * Keeps the command line's own texts as English and Croatian pairs and picks one by the language
 * in force at each call, so nothing has to be reloaded when --language changes it. Say and Label
 * both go through CliTextOf and return UTF-8; IsYes is the counterpart for typed answers.
 */
#include "quillmount/cli/cli_texts.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "shell/text_convert.h"

namespace quillmount_cli {
namespace {

// Rows are found by the enum's number, so their order must follow CliText exactly; swapped rows
// compile and show the wrong text.
constexpr std::array<shell::MessagePair, std::size_t(CliText::Count)> kTexts = {{
    {u"Verified in the device:", u"Potvrđeno u uređaju:"},
    {u"Client certificate:", u"Certifikat klijenta:"},
    {u"Client key:", u"Ključ klijenta:"},
    {u"Root certificate:", u"Glavni certifikat:"},
    {u"URL:", u"URL:"},
    {u"OIB:", u"OIB:"},
    {u"Nothing was stored.", u"Ništa nije spremljeno."},
    {u"Certificate lines sent:", u"Poslano redaka certifikata:"},
    {u"of", u"od"},
    {u"[y/N]", u"[d/N]"},
    {u"y (--yes)", u"d (--yes)"},
    {u"n (no terminal; --yes answers y)", u"n (nema terminala; --yes odgovara d)"},
    {u"Password: ", u"Zaporka: "},
}};

}  // namespace

shell::MessagePair CliTextOf(CliText text) {
    return kTexts[std::size_t(text)];
}

std::string Say(CliText text) {
    return shell::WideToMbyte(shell::PickText(CliTextOf(text)));
}

std::string Label(CliText text) {
    // Values line up one column past the longest label of the language, at column 20 or later.
    std::size_t column = 20;
    for (const CliText each : {CliText::ClientCertificate, CliText::ClientKey,
                               CliText::RootCertificate, CliText::Url, CliText::Oib}) {
        // In English "Client certificate:" has 19 characters and the column stays 20; in Croatian
        // "Certifikat klijenta:" has 20 and moves it to 21.
        column = std::max(column, shell::PickText(CliTextOf(each)).size() + 1);
    }
    const std::u16string_view label = shell::PickText(CliTextOf(text));
    // Without std::min, a text longer than the column, such as the 23 characters of "Certificate
    // lines sent:", would wrap the unsigned subtraction to a huge count.
    return shell::WideToMbyte(label) + std::string(column - std::min(label.size(), column), ' ');
}

bool IsYes(std::string answer) {
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which
    // bytes of UTF-8 text can be.
    std::transform(answer.begin(), answer.end(), answer.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return answer == "y" || answer == "yes" || answer == "d" || answer == "da";
}

}  // namespace quillmount_cli
