/*
 * Covers the path of a network from the module's scan reply to the dialog: the reply becomes
 * display lines, a chosen line is parsed back into SSID and security, and a passphrase becomes a
 * WEP key. The lines that ScanListing produces have the layout that ParseNetworkLine reads, so a
 * change of columns in one has to be matched in the other. The label and clipboard texts are
 * checked last; the label depends on the current language, which that test sets itself.
 */
#include "meshwarden/wifi/network_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/text/language.h"
#include "tests/support/language.h"

namespace {

using namespace meshwarden;

// A listing in the form with a header row. The names are padded on the left, one contains blanks,
// and the row numbered 10 fills the number column.
const std::string kTable =
    "\r\nSCAN:Found 3\r\n"
    "Num SSID Ch RSSI Sec MAC Address Suites\r\n"
    " 1     TALVORIN-Office 06 -48 WPA2PSK 20:4e:7f:08:df:85   1104    4\r\n"
    " 2    Kavana Kod Mosta 11 -61   MIXED 00:1a:2b:3c:4d:5e   1104    3\r\n"
    "10  x 01 -70 WEP\r\n"
    "END:\r\n";

// Below a header of at least five words, in any case, a row is listed without its first four
// characters: " 1     TALVORIN-Office" keeps three blanks and "10  x" becomes "x". Rows of fewer
// than five words are dropped. The comma form needs no header and is rebuilt into the same
// columns, the name right-aligned to 18 characters and the security to 7. The name is its last
// field and may itself hold commas, as "a,b" does. A row whose numbers are malformed, too large
// (99999999999) or negative in the security field is skipped without losing the rows after it.
TEST(ScanListingTest, Table) {
    const struct {
        const char* name;
        std::string reply;
        std::vector<std::u16string> lines;
    } cases[] = {
        {"Table",
         kTable,
         {u"   TALVORIN-Office 06 -48 WPA2PSK 20:4e:7f:08:df:85   1104    4",
          u"  Kavana Kod Mosta 11 -61   MIXED 00:1a:2b:3c:4d:5e   1104    3", u"x 01 -70 WEP"}},
        {"HeaderInMixedCase",
         "nUM sSiD Ch RSSI Sec\r\n 1  net 06 -48 Open\r\nEND:",
         {u"net 06 -48 Open"}},
        {"HeaderOfFewerThanFiveWords", "Num SSID Ch RSSI\r\n 1  net 06 -48 Open\r\nEND:", {}},
        {"LineOfFewerThanFiveWords",
         "Num SSID Ch RSSI Sec\r\n 1  net 06 -48\r\n 2  b 01 -50 WEP\r\nEND:",
         {u"b 01 -50 WEP"}},
        {"LinesBeforeTheHeaderAreNotListed",
         "a b c d e\r\nNum SSID Ch RSSI Sec\r\n 1  net 06 -48 Open",
         {u"net 06 -48 Open"}},
        {"NoHeader", " 1  net 06 -48 Open 00:11\r\nEND:", {}},
        {"FourX",
         "\r\nSCAN:Found 2\r\n01,06,-59,04,1104,28,c0,20:4e:7f:08:df:85,my net\r\n"
         "02,11,-70,01,1104,28,c0,00:0c:41:c2:56:c0,a,b\r\nEND:\r\n",
         {u"            my net 06 -59 WPA2PSK 20:4e:7f:08:df:85",
          u"               a,b 11 -70     WEP 00:0c:41:c2:56:c0"}},
        {"FourXBadLinesSkipped", "01,06,-59,zz,1104,28,c0,mac,x\r\n1,2,3\r\nEND:", {}},
        {"FourXNumbersThatDoNotParseAreSkipped",
         "02,99999999999,-60,04,1104,28,c0,aa:bb:cc:dd:ee:ff,evil\r\n"
         "03,06,-60,-4,1104,28,c0,aa:bb:cc:dd:ee:ff,minus\r\n"
         "04,06,-60,04,1104,28,c0,aa:bb:cc:dd:ee:ff,kept\r\nEND:",
         {u"              kept 06 -60 WPA2PSK aa:bb:cc:dd:ee:ff"}},
        {"Utf8Ssid",
         "Num SSID Ch RSSI Sec\r\n 1  Kavana \xC4\x90uro 06 -48 Open",
         {u"Kavana Đuro 06 -48 Open"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ScanListing(c.reply), c.lines) << c.name;
    }
}

// One sign at most, then digits only, with blanks allowed on either side. A sign alone or an empty
// word is not a number.
TEST(NetworkLineTest, IsNumberText) {
    const struct {
        std::u16string word;
        bool number;
    } cases[] = {{u"06", true},  {u"-48", true}, {u"+7", true},   {u"  12", true},
                 {u"12 ", true}, {u"-", false},  {u"+", false},   {u"12a", false},
                 {u"", false},   {u"a1", false}, {u"--1", false}, {u"1-2", false}};
    for (const auto& c : cases) {
        // The word is narrowed character by character for the failure message, which works because
        // the table's words are ASCII.
        EXPECT_EQ(IsNumberText(c.word), c.number) << std::string(c.word.begin(), c.word.end());
    }
}

// The name may contain blanks and numbers, so it cannot end at the first number. The negative
// signal column marks the place: in "11 22 06 -48 Open" the word before -48 is the channel, and
// what precedes it, "11 22", is the name. Without a negative column the SSID stays empty.
TEST(NetworkLineTest, SsidEndSearch) {
    const struct {
        std::u16string line;
        std::u16string ssid;
        std::u16string security;
    } cases[] = {
        {u"   TALVORIN-Office 06 -48 WPA2PSK 20:4e:7f:08:df:85", u"TALVORIN-Office", u"WPA2PSK"},
        {u"  Kavana Kod Mosta 11 -61   MIXED 00:1a", u"Kavana Kod Mosta", u"MIXED"},
        {u"a 1 b 06 -48 WEP", u"a 1 b", u"WEP"},
        {u"11 22 06 -48 Open", u"11 22", u"Open"},
        {u"net 06 48 Open x", u"", u"x"},  // no negative column
        {u"net 06 -48", u"", u""},         // fewer than four words
        {u"ab abc 06 -5 WEP", u"ab abc", u"WEP"},
    };
    for (const auto& c : cases) {
        const NetworkChoice choice = ParseNetworkLine(c.line);
        EXPECT_EQ(choice.ssid, c.ssid);
        EXPECT_EQ(choice.security, c.security);
    }
}

// The key is 26 hex digits, that is 13 bytes, whatever the length of the phrase; 64 and 70
// characters are both covered. An empty phrase gives an empty key instead of a key derived from
// nothing.
TEST(NetworkLineTest, DeriveWepKey) {
    const struct {
        std::u16string phrase;
        std::u16string key;
    } cases[] = {
        {u"abc", u"EFEFEEDAE197ED614B582E1490"},
        {std::u16string(64, u'A'), u"D289A97565BC2D27AC8B8545A5"},
        {u"0123456789012345678901234567890123456789012345678901234567890123456789",
         u"7F7BFD348709DEEAACE19E3F53"},
        {u"šifra lozinka", u"2990C9499A71E1ABD811A76E9A"},
        {u"", u""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DeriveWepKey(c.phrase), c.key);
    }
}

// The label follows the language set at the time of the call, and an empty mode shows as "n/a".
// The WEP test ignores case. For the clipboard each line loses its trailing blanks and gets an LF,
// even an empty one, and the text is UTF-8.
TEST(NetworkLineTest, AuthModeClipboardAndDollars) {
    test_support::LanguageScope language;
    EXPECT_EQ(AuthModeText(u" WEP\r\n"), u"Auth. Mode:   WEP");
    EXPECT_EQ(AuthModeText(u""), u"Auth. Mode:   n/a");
    language.Set(shell::kLanguageCroatian);
    EXPECT_EQ(AuthModeText(u"Open"), u"Modalitet Aut.:   Open");
    language.Set(shell::kLanguageEnglish);
    EXPECT_TRUE(IsWepAuthMode(u"Auth. Mode:   wep"));
    EXPECT_FALSE(IsWepAuthMode(u"Auth. Mode:   WPA2PSK"));
    EXPECT_EQ(ClipboardText({u"a 06 -4 WEP  ", u"Đ\t", u""}), "a 06 -4 WEP\n\xC4\x90\n\n");
    EXPECT_EQ(ClipboardText({}), "");
}

}  // namespace
