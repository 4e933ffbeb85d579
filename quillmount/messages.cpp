/*
 * Holds the loader's user-visible texts as two constant arrays, one English and one Croatian, and
 * hands them out in pairs. A LoaderMessage value is nothing but a position: the same number picks
 * the entry in both arrays, so the enum in the header and the two tables have to change together.
 * The language is not chosen here, since a caller gets both texts.
 */
#include "quillmount/messages.h"

#include <array>
#include <string_view>

namespace quillmount {
namespace {

// Count stands last in the enum, so its value equals the number of messages before it and sizes
// both tables. A new enumerator therefore has to go before Count, with its text at the same
// position in each table.
constexpr std::size_t kCount = std::size_t(LoaderMessage::Count);

// Both tables in the order of LoaderMessage. The texts are the ones the users know, typos
// included ("Certifiakt", "selectied", "Clent"): the service staff search manuals by them.
constexpr std::array<std::u16string_view, kCount> kEnglish = {
    u"Failed to open the Client Certificate !",
    u"Failed to parse the Client Certificate !",
    u"Failed to extract the Client Certificate !",
    u"Missing Client Certificate attributes !",
    u"Failed to open the Root Certificate !",
    u"Failed to parse the Root Certificate !",
    u"Failed to extract the Root Certificate !",
    u"Error Message",
    u"Select Language ...",
    u"About TALVORIN Certificate Loader ...",
    u"Searching for available Device ...",
    u"OBX DLL library not found !",
    u"Device connected.",
    u"Device not connected or busy !",
    u"Load Certificate failed !",
    u"Request for Certificate read failed !",
    u"Certificate Check failed",
    u"The Client Certificate is already loaded.\nUpdate anyway ?",
    u"Load Client Certificate",
    u"The Root Certificate is already loaded.\nUpdate anyway ?",
    u"Unesi Glavni Certifikat",
    u"OBX Open Request failed !",
    u"OBX Close request failed !",
    u"Invalid OIB detected !",
    u"Invalid URL detected !",
    u"Failed to load empty URL !",
    u"Request for URL load failed !",
    u"Request for URL read failed !",
    u"URL Save failed !",
    u"Production",
    u"Test",
    u"Saving the Certificates ...",
    u"OBX Device not connected or busy !",
    u"The Client Certificate is empty !",
    u"The Root Certificate is empty !",
    u"Invalid Certificate selection, error",
    u"No Certificate selectied !",
    u"Open Clent Certificate",
    u"Open Root Certificate",
    u"PFX Certificates (*.pfx; *.p12)",
    u"DER Certificates (*.cer; *.crt; *.der)",
    u"PEM Certificates (*.pem)",
    u"The device is in use by another program.",
};

// An entry inserted or dropped in the middle shifts every later text by one against the enum.
// Texts that are alike in both languages, such as the file filters, are still written out here,
// because the lookup has no fallback to the English table.
constexpr std::array<std::u16string_view, kCount> kCroatian = {
    u"Neuspiješan zahtjev Certifiakt Klijenta !",
    u"Neuspiješno analizirati sintaksu Certifiakt Klijenta !",
    u"Neuspiješno izdvajanje Certifiakt Klijenta !",
    u"Odsutani atributi Certifiakt Klijenta !",
    u"Neuspiješan zahtjev Glavni Certifikata !",
    u"Neuspiješno analizirati sintaksu Glavni Certifikata !",
    u"Neuspiješno izdvajanje Glavni Certifikata !",
    u"Error Message",
    u"Izbor jezika ...",
    u"O TALVORIN Certifikat Utovarivača ...",
    u"Pretraga za dostupnim uređajima ...",
    u"OBX DLL biblioteka nije pronađena !",
    u"Uređaj povezan.",
    u"Uređaj nije povezan ili je zauzet !",
    u"Neuspješni unos Certifikata !",
    u"Neuspješan zahtjev za čitanje Certifikata !",
    u"Neuspješna provjera Certifikata",
    u"Certificat Klijenta je već unešen.\nUnijeti svejedno ?",
    u"Učitaj Certifiakt Klijenta",
    u"Glavni Certifikat je već unešen.\nUnijeti svejedno ?",
    u"Unesi Glavni Certifikat",
    u"OBX Neuspiješan zahtjev za otvaranje !",
    u"OBX Neuspiješan zahtjev za zatvaranje !",
    u"Ustanovljen pogrešan OIB !",
    u"Ustanovljen pogrešan URL !",
    u"Greška pri učitavanju praznog URL-a !",
    u"Neuspješan zahtjev za učitavanje URL-a !",
    u"Neuspješan zahtjev za čitanje URL-a !",
    u"URL Neuspješno spremanje !",
    u"Produkcija",
    u"Test",
    u"Spasiti Certifikata ...",
    u"OBX uređaj nije spojen ili je zauzet !",
    u"Certifikat klijenta je prazan !",
    u"Glavni Certifikat je prazana !",
    u"Krivi odabir Certifikata, greška",
    u"Nije odabran Certifikat !",
    u"Otvori Certifikat Klijenta",
    u"Otvori Glavni Certifikat",
    u"PFX Certificates (*.pfx; *.p12)",
    u"DER Certificates (*.cer; *.crt; *.der)",
    u"PEM Certificates (*.pem)",
    u"Uređaj koristi drugi program.",
};

// An array initialised with too few texts still compiles and ends in empty views, while one with
// too many does not. The build therefore also depends on AllFilled accepting both tables. Order is
// not covered: two swapped texts would still be two filled entries.
static_assert(shell::AllFilled(kEnglish) && shell::AllFilled(kCroatian));

}  // namespace

// Precondition: the message is a real enumerator, not Count, which would index one past the end,
// as nothing is checked here. For example, OpenClientFailed is 0 and yields the first text of each
// table.
shell::MessagePair MessageOf(LoaderMessage message) {
    const auto index = std::size_t(message);
    return {kEnglish[index], kCroatian[index]};
}

}  // namespace quillmount
