/*
 * Turns the facts of a certificate and the list of failed checks into terminal lines or into JSON
 * values. The printing functions write straight to standard output, and their certificate lines go
 * through one helper that makes control characters visible. The JSON functions only build values,
 * which the caller gathers into one document and hands to PrintJson. Labels and notes follow the
 * interface language, while JSON keys and the validity and check codes are fixed strings. Text
 * from outside may hold bytes that are not UTF-8, so it is added with its hexadecimal copy and the
 * document is printed with replacement.
 */
#include "quillmount/cli/certificate_details.h"

#include <cstdio>

#include "quillmount/cli/cli_texts.h"
#include "shell/terminal/terminal_text.h"
#include "shell/text/encoding.h"
#include "shell/text/language.h"

namespace quillmount_cli {
namespace {

using quillmount::CertificateFacts;
using quillmount::CheckId;
using quillmount::Validity;

std::string Utf8(const shell::MessagePair& pair) {
    return shell::WideToMbyte(shell::PickText(pair));
}

// The UTC mark is fixed text and nothing is converted here, so the given time must already be in
// UTC.
std::string TimeText(const std::tm& time) {
    // Six 32-bit numbers take at most 11 characters each, 66 in all; with 9 fixed characters and
    // the terminator that is 76, so 80 is enough.
    char text[80];
    // tm_year counts from 1900 and tm_mon from 0: 125 and 0 print as 2025-01.
    std::snprintf(text, sizeof(text), "%04d-%02d-%02d %02d:%02d:%02d UTC", time.tm_year + 1900,
                  time.tm_mon + 1, time.tm_mday, time.tm_hour, time.tm_min, time.tm_sec);
    return text;
}

// The day count is used for a valid certificate alone: daysLeft 30 gives "30 days left", while the
// other two states give just their word.
std::string ValidityNote(const CertificateFacts& facts) {
    switch (facts.validity) {
        case Validity::NotYetValid:
            return Utf8({u"not yet valid", u"još nije valjan"});
        case Validity::Expired:
            return Utf8({u"expired", u"istekao"});
        case Validity::Valid:
            break;
    }
    return std::to_string(facts.daysLeft) + Utf8({u" days left", u" dana preostalo"});
}

// The value may come from the certificate: shown by the terminal's rule.
void PrintField(CliText label, const std::string& value) {
    std::printf("  %s%s\n", DetailLabel(label).c_str(),
                shell::ShowControlCharacters(value).c_str());
}

void PrintCommon(const CertificateFacts& facts) {
    PrintField(CliText::Subject, facts.subject);
    PrintField(CliText::Issuer, facts.issuer);
}

void PrintValidity(const CertificateFacts& facts) {
    PrintField(CliText::ValidFrom, TimeText(facts.notBefore));
    PrintField(CliText::ValidUntil, TimeText(facts.notAfter) + "  (" + ValidityNote(facts) + ")");
}

// These codes are not translated, so a script reads the same value in either language. Anything
// that matches no other case comes out as "valid".
const char* ValidityKey(Validity validity) {
    switch (validity) {
        case Validity::NotYetValid:
            return "not_yet_valid";
        case Validity::Expired:
            return "expired";
        case Validity::Valid:
            break;
    }
    return "valid";
}

// A new CheckId needs its own case here, since whatever matches none is reported as "root_not_ca".
const char* CheckKey(CheckId id) {
    switch (id) {
        case CheckId::ClientValidity:
            return "client_validity";
        case CheckId::RootValidity:
            return "root_validity";
        case CheckId::OibMismatch:
            return "oib_mismatch";
        case CheckId::OibInvalid:
            return "oib_invalid";
        case CheckId::DemoMismatch:
            return "demo_mismatch";
        case CheckId::ExpiresSoon:
            return "expires_soon";
        case CheckId::RootNotCa:
            break;
    }
    return "root_not_ca";
}

}  // namespace

void PrintClientDetails(const CertificateFacts& facts) {
    PrintCommon(facts);
    PrintField(CliText::Serial, facts.serial);
    PrintValidity(facts);
    PrintField(CliText::Oib, facts.oib.empty()
                                 ? Utf8({u"no OIB in the certificate", u"nema OIB-a u certifikatu"})
                                 : facts.oib);
}

void PrintRootDetails(const CertificateFacts& facts) {
    PrintCommon(facts);
    PrintValidity(facts);
    PrintField(CliText::Ca, Utf8(facts.isCa ? shell::MessagePair{u"yes", u"da"}
                                            : shell::MessagePair{u"no", u"ne"}));
}

void PrintWarnings(const std::vector<quillmount::CheckFailure>& failures) {
    for (const auto& failure : failures) {
        // A warning may quote a certificate's name.
        std::printf("%s%s\n", Utf8({u"warning: ", u"upozorenje: "}).c_str(),
                    shell::ShowControlCharacters(Utf8(failure.Text())).c_str());
    }
}

nlohmann::json CertificateJson(const CertificateFacts& facts, bool root) {
    // days_left is written whatever the validity, unlike the printed note, which leaves it out for
    // a certificate not yet valid or expired.
    nlohmann::json json = {
        {"serial", facts.serial},
        {"not_before", quillmount::IsoTime(facts.notBefore)},
        {"not_after", quillmount::IsoTime(facts.notAfter)},
        {"validity", ValidityKey(facts.validity)},
        {"days_left", facts.daysLeft},
        {"is_ca", facts.isCa},
    };
    PutOutsideText(json, "subject", facts.subject);
    PutOutsideText(json, "issuer", facts.issuer);
    // The root flag picks which extra key appears. Either key is present even without a value: an
    // index of 0 or an empty OIB becomes null, so a reader can tell "none" from a missing field.
    if (root) {
        json["later_ca_index"] =
            facts.laterCaIndex > 0 ? nlohmann::json(facts.laterCaIndex) : nlohmann::json();
    } else {
        json["oib"] = facts.oib.empty() ? nlohmann::json() : nlohmann::json(facts.oib);
    }
    return json;
}

nlohmann::json WarningsJson(const std::vector<quillmount::CheckFailure>& failures) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& failure : failures) {
        list.push_back({{"check", CheckKey(failure.id)}, {"text", Utf8(failure.Text())}});
    }
    return list;
}

void PrintJson(const nlohmann::json& document) {
    // Replace, not throw, on bytes that are not UTF-8: a certificate's name is outside input.
    const std::string text = document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    std::printf("%s\n", text.c_str());
}

void PutOutsideText(nlohmann::json& object, const std::string& key, const std::string& text) {
    object[key] = text;
    // Walks the text one character at a time and stops at the first place that does not decode.
    // Valid text, and empty text, end the loop without a "_bytes" key.
    for (std::string_view rest = text; !rest.empty();) {
        char32_t c = 0;
        const std::size_t length = shell::DecodeUtf8(rest, c);
        if (length == 0) {
            static constexpr char kHex[] = "0123456789abcdef";
            std::string hex;
            // Goes over the whole text, not just the undecoded rest, so the hexadecimal copy is
            // complete: the bytes of "A" and 0xFF give "41ff".
            for (const char byte : text) {
                // char may be signed; without the cast a byte from 0x80 up would shift to a
                // negative index.
                hex.push_back(kHex[static_cast<unsigned char>(byte) >> 4]);
                hex.push_back(kHex[static_cast<unsigned char>(byte) & 0xF]);
            }
            object[key + "_bytes"] = hex;
            return;
        }
        rest.remove_prefix(length);
    }
}

}  // namespace quillmount_cli
