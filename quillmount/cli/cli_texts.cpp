#include "quillmount/cli/cli_texts.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "shell/text/encoding.h"

namespace quillmount_cli {
namespace {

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
    {u"no check record (empty, or the device refused the read)",
     u"nema zapisa provjere (prazno, ili je uređaj odbio čitanje)"},
    {u"Finishing the load so that the device is not left half-loaded (press Ctrl+C again to "
     u"stop now).",
     u"Dovršavam unos kako uređaj ne bi ostao napola napunjen (pritisnite Ctrl+C ponovno za "
     u"prekid odmah)."},
    {u"The load was finished but not verified: run quillmount-cli verify.",
     u"Unos je dovršen, ali nije provjeren: pokrenite quillmount-cli verify."},
    {u"Subject:", u"Subjekt:"},
    {u"Issuer:", u"Izdavatelj:"},
    {u"Serial:", u"Serijski broj:"},
    {u"Valid from:", u"Vrijedi od:"},
    {u"Valid until:", u"Vrijedi do:"},
    {u"CA:", u"CA:"},
    {u"MD5 of certificate text:", u"MD5 teksta certifikata:"},
    {u"MD5 of key text:", u"MD5 teksta ključa:"},
    {u"device:", u"uređaj:"},
    {u"files:", u"datoteke:"},
    {u"y (--ignore-warnings)", u"d (--ignore-warnings)"},
    {u"n (no terminal; --ignore-warnings answers y)",
     u"n (nema terminala; --ignore-warnings odgovara d)"},
    {u"the password must be UTF-8 text of at most %s bytes",
     u"zaporka mora biti UTF-8 tekst od najviše %s bajtova"},
    {u"Check the USB cable and that no other program holds the device; TALVORIN_DEBUG=1 "
     u"quillmount-cli status says why each device was not taken.",
     u"Provjerite USB kabel i da uređaj ne drži drugi program; TALVORIN_DEBUG=1 quillmount-cli "
     u"status kaže zašto koji uređaj nije uzet."},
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

std::string DetailLabel(CliText text) {
    std::size_t column = 14;
    for (const CliText each :
         {CliText::Subject, CliText::Issuer, CliText::Serial, CliText::ValidFrom,
          CliText::ValidUntil, CliText::Ca, CliText::Oib}) {
        column = std::max(column, shell::PickText(CliTextOf(each)).size() + 1);
    }
    const std::u16string_view label = shell::PickText(CliTextOf(text));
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
