/*
 * Holds the loader's own detail sentences as pairs of English and Croatian text and joins them to
 * a main message. DetailOf looks a pair up by its enum value, and the language is chosen only when
 * the text is picked, so a pair can be kept across a change of language while a string from
 * WithDetail cannot.
 */
#include "quillmount/detail_messages.h"

#include <array>
#include <string_view>

namespace quillmount {
namespace {

// Rows stand in the order of DetailMessage, because the enum value is the index: UrlTooLong is 4
// and so takes the fifth row. A row too many does not compile, but a missing one does and leaves
// the last entry without text, so change both together.
constexpr std::array<shell::MessagePair, std::size_t(DetailMessage::Count)> kDetails = {{
    {u"The device may now hold only part of the new certificates. Store them again.",
     u"Uređaj možda sada sadrži samo dio novih certifikata. Spremite ih ponovno."},
    {u"Stored and verified in the device.", u"Spremljeno i provjereno u uređaju."},
    {u"The URL must be https:// followed by the address.",
     u"URL mora biti https:// iza kojeg slijedi adresa."},
    {u"The URL must not contain a blank.", u"URL ne smije sadržavati razmak."},
    {u"The URL is longer than 125 characters.", u"URL je dulji od 125 znakova."},
    {u"The URL holds a character the device's code page cannot hold.",
     u"URL sadrži znak koji kodna stranica uređaja ne može prikazati."},
    {u"The URL must not contain a control character.", u"URL ne smije sadržavati kontrolni znak."},
    {u"The password does not open the file (the MAC check failed).",
     u"Zaporka ne otvara datoteku (provjera MAC-a nije uspjela)."},
    {u"The file is not a PKCS#12 file (it does not parse as DER PKCS#12).",
     u"Datoteka nije PKCS#12 datoteka (ne čita se kao DER PKCS#12)."},
    {u"The file is PEM text with a key or a certificate, not a PKCS#12 file: give the .pfx or "
     u".p12 file.",
     u"Datoteka je PEM tekst s ključem ili certifikatom, a ne PKCS#12 datoteka: zadajte .pfx ili "
     u".p12 datoteku."},
    {u"The file holds no private key.", u"Datoteka ne sadrži privatni ključ."},
    {u"The file holds no certificate that matches its key.",
     u"Datoteka ne sadrži certifikat koji odgovara njezinom ključu."},
    {u"The file holds no certificate in PEM or DER form.",
     u"Datoteka ne sadrži certifikat u obliku PEM ili DER."},
}};

}  // namespace

// There is no range check: Count is the table's size, not a message, and must not be passed.
shell::MessagePair DetailOf(DetailMessage message) {
    return kDetails[std::size_t(message)];
}

std::u16string WithDetail(const shell::MessagePair& message, const shell::MessagePair& detail) {
    return std::u16string(shell::PickText(message)) + u"\n" +
           std::u16string(shell::PickText(detail));
}

}  // namespace quillmount
