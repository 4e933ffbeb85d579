#include "quillmount/messages.h"

#include <array>

namespace quillmount {
namespace {

// In the order of LoaderMessage; both texts of a pair are the ones the users know, typos included.
constexpr std::array<shell::MessagePair, std::size_t(LoaderMessage::Count)> kMessages = {{
    {u"Failed to open the Client Certificate !", u"Neuspiješan zahtjev Certifiakt Klijenta !"},
    {u"Failed to parse the Client Certificate !",
     u"Neuspiješno analizirati sintaksu Certifiakt Klijenta !"},
    {u"Failed to extract the Client Certificate !",
     u"Neuspiješno izdvajanje Certifiakt Klijenta !"},
    {u"Missing Client Certificate attributes !", u"Odsutani atributi Certifiakt Klijenta !"},
    {u"Failed to open the Root Certificate !", u"Neuspiješan zahtjev Glavni Certifikata !"},
    {u"Failed to parse the Root Certificate !",
     u"Neuspiješno analizirati sintaksu Glavni Certifikata !"},
    {u"Failed to extract the Root Certificate !", u"Neuspiješno izdvajanje Glavni Certifikata !"},
}};

}  // namespace

const shell::MessagePair& MessageOf(LoaderMessage message) {
    return kMessages[std::size_t(message)];
}

}  // namespace quillmount
