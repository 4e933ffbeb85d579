/*
 * Runs the loader's logic against a fake device and a recording UI, and checks which requests went
 * out in which order, what was shown and what the call returned. A request goes from LoaderLogic
 * through the function pointers of DeviceLink to a free function here, which passes it on to the
 * fixture's FakeObx through g_fake. Tests script the fake's answers, failures and refused lines
 * first, then make one call and read back its log of sent requests. Globals also steer the
 * connection, an unplug and a change of device in mid-sequence; they outlive a fixture, so a test
 * that sets one has to put it back unless SetUp does.
 */
#include "quillmount/store/loader_logic.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "fake_obx.h"
#include "quillmount/certificates/md5_hex.h"
#include "quillmount/device/same_device.h"
#include "quillmount/store/service_record_rows.h"
#include "recording_store_ui.h"
#include "shell/text/language.h"
#include "tests/support/language.h"

namespace {

using quillmount::LoaderLogic;
using namespace quillmount_test;
namespace q = quillmount;

// A plain function pointer carries no object, so the request functions find the running test's
// fake here. SetUp points it at the fixture's member and TearDown clears it, so a request outside
// a LoaderLogicTest would go through null.
FakeObx* g_fake = nullptr;
int FakeRequest(uint16_t command, const char* argument, char* response, uint8_t* status) {
    return g_fake->Request(command, argument, response, status);
}
// The dialog's connection watch, as it sees an unplug: once `g_unplugAfter` requests went out,
// the link reads as gone (0: never).
q::DeviceLink* g_watchedLink = nullptr;
std::size_t g_unplugAfter = 0;
int UnpluggingRequest(uint16_t command, const char* argument, char* response, uint8_t* status) {
    const int result = g_fake->Request(command, argument, response, status);
    // The request is answered in full before the flag drops, so the caller sees a success and
    // finds the link gone only when it next looks. The test for equality makes this happen at one
    // count, not at each later request.
    if (g_unplugAfter != 0 && g_fake->sent.size() == g_unplugAfter) {
        g_watchedLink->m_bConnected = false;
    }
    return result;
}
// Read at each call, so a test can change the connection between two looks. SetUp puts it back to
// 1.
int g_connected = 1;
int Connected() {
    return g_connected;
}

// The last digit is not the OIB check digit, which would be 3. The steps tested with this value
// take an OIB as they get it; the tests that go through Save use 12345678903, where the digit is
// right.
const std::string kOib = "12345678901";
const std::string kUrl = "https://cis.porezna-uprava.hr:8449/FiskalizacijaService";

// Each line repeats one letter and ends in \r\n, and the letter moves on by one per line, so a
// swapped or lost line changes the text. Lines(3, 64) gives A, B and C lines of 66 bytes each with
// their ends.
std::string Lines(int count, std::size_t length, char fill = 'A') {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += std::string(length, char(fill + i % 26)) + "\r\n";
    }
    return text;
}

class LoaderLogicTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_fake = &fake;
        link.m_pfnRequest = FakeRequest;
        link.m_pfnTestConnection = Connected;
        // Set by hand so that a test needs no device search first. With the flag false, requests
        // are refused before they reach the fake.
        link.m_bConnected = true;
        g_connected = 1;
    }
    void TearDown() override { g_fake = nullptr; }
    test_support::LanguageScope language;
    FakeObx fake;
    q::DeviceLink link;
    RecordingStoreUi ui;
    // Declared last because its initialiser takes link and ui: members are built in the order of
    // declaration and destroyed in reverse. Tests change link afterwards and the logic follows, so
    // it works on these very objects.
    LoaderLogic logic{link, ui};
};

// ------------------------------------------------------------------ requests

TEST_F(LoaderLogicTest, SimpleRequestFailureRuleAndFullResponse) {
    // Old content must be replaced by the answer, not added to, and a failure must not leave it
    // for the caller to take as an answer.
    std::string response = "stale";
    fake.answerWith[q::CMD_READ_URL] = "https://a";
    EXPECT_TRUE(logic.SendSimpleRequest(q::CMD_READ_URL, &response));
    EXPECT_EQ(response, "https://a");
    EXPECT_EQ(fake.sent.back().argument, "");

    fake.failing.insert(q::CMD_READ_URL);
    EXPECT_FALSE(logic.SendSimpleRequest(q::CMD_READ_URL, &response));
    EXPECT_EQ(response, "");  // emptied on failure

    fake.failing.clear();
    fake.result = -1;
    EXPECT_FALSE(logic.SendSimpleRequest(q::CMD_READ_URL, &response));

    // Only a negative result and bit 0x20 of status byte 0 are failures; the other bits and a
    // positive result are not.
    const struct {
        int result;
        uint8_t extraStatus;
        bool failing;
        bool ok;
    } rule[] = {{1, 0, false, true},         {0, 0x01, false, true}, {0, 0xDF, false, true},
                {0, 0x01, true, false},      {1, 0x01, true, false}, {-2, 0, false, false},
                {0x7FFFFFFF, 0, false, true}};
    // 0xDF is 0xFF without 0x20, so that row sets each of the other status bits and still passes.
    // A failing row has 0x20 set as well: 0x20 | 0x01 = 0x21 fails even with a positive result, so
    // the two conditions count independently.
    for (const auto& r : rule) {
        fake.result = r.result;
        fake.extraStatus = r.extraStatus;
        fake.failing.clear();
        if (r.failing) {
            fake.failing.insert(q::CMD_READ_URL);  // status 0x20 | extraStatus
        }
        EXPECT_EQ(logic.SendSimpleRequest(q::CMD_READ_URL, &response), r.ok)
            << r.result << " " << int(r.extraStatus) << " " << r.failing;
        EXPECT_EQ(response, r.ok ? "https://a" : "");
    }
    fake.extraStatus = 0;
    fake.failing.clear();

    fake.result = 0;
    // An answer of 256 characters has to come back whole, with nothing cut and nothing read past
    // its end.
    fake.fillAll = true;
    EXPECT_TRUE(logic.SendSimpleRequest(q::CMD_READ_URL, &response));
    EXPECT_EQ(response, std::string(256, 'A'));

    link.m_bConnected = false;
    const auto before = fake.sent.size();
    EXPECT_FALSE(logic.SendSimpleRequest(q::CMD_READ_URL, &response));
    EXPECT_EQ(fake.sent.size(), before);  // no request without a device
}

// ------------------------------------------------------------------ upload

struct SplitCase {
    // Used as the suffix of the test's name, where GoogleTest takes only letters, digits and
    // underscores, and which has to be unique in the suite.
    const char* name;
    std::string text;
    // Offsets count what is sent, not positions in the source: each piece moves the next offset on
    // by its length plus 2 for a line end. A line of 200 gives 128 characters at 0 and 72 at 130.
    // In "\r\n  ab\n\ncd", ab gets offset 0 although it stands at index 4, and cd gets 2 + 2 = 4.
    std::vector<std::pair<uint32_t, std::size_t>> pieces;  // offset, length
};

class SplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTest, OffsetsAndPieces) {
    const auto pieces = q::SplitForUpload(GetParam().text);
    std::vector<std::pair<uint32_t, std::size_t>> got;
    for (const auto& p : pieces) {
        got.emplace_back(p.offset, p.line.size());
    }
    EXPECT_EQ(got, GetParam().pieces);
}

// White space alone, form feeds and vertical tabs included, gives no piece at all, just as an
// empty text does. UploadText turns that into a failure, so a blank text cannot pass for a stored
// one.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitTest,
    ::testing::Values(SplitCase{"Lines64", Lines(3, 64), {{0, 64}, {66, 64}, {132, 64}}},
                      SplitCase{"Line200", std::string(200, 'x') + "\r\n", {{0, 128}, {130, 72}}},
                      SplitCase{"Empty", "", {}}, SplitCase{"WhiteSpaceOnly", " \r\n\t \v\f", {}},
                      SplitCase{
                          "SkipsBlankLinesAndLeadingSpace", "\r\n  ab\n\ncd", {{0, 2}, {4, 2}}},
                      SplitCase{"NoFinalLineEnd", "abc", {{0, 3}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LoaderLogicTest, UploadSendsEveryLineTaggedWithOibAndOffset) {
    const std::string text = Lines(3, 64);
    EXPECT_TRUE(logic.UploadText(kOib, text, q::CMD_LOAD_ROOT_CERT));
    ASSERT_EQ(fake.sent.size(), 3u);
    // The argument is the OIB, the offset and the line, parted by commas. The second line starts
    // at 64 + 2 = 66 and the third at 132.
    EXPECT_EQ(fake.sent[0].argument, kOib + ",0," + std::string(64, 'A'));
    EXPECT_EQ(fake.sent[1].argument, kOib + ",66," + std::string(64, 'B'));
    EXPECT_EQ(fake.sent[2].argument, kOib + ",132," + std::string(64, 'C'));
    // The lines travel without their ends, yet the slot has to hold the source text with each
    // \r\n. The check records carry a digest over that whole text, so a lost line end would make
    // every later comparison fail.
    EXPECT_EQ(fake.slotText[q::CMD_LOAD_ROOT_CERT], text);
    EXPECT_TRUE(ui.Shown().empty());
}

// Nothing to send counts as a failure, but no request was refused, so the caller gets false
// without a box.
TEST_F(LoaderLogicTest, UploadOfNothingSendsNothingAndFails) {
    EXPECT_FALSE(logic.UploadText(kOib, " \r\n ", q::CMD_LOAD_ROOT_CERT));
    EXPECT_TRUE(fake.sent.empty());
    EXPECT_TRUE(ui.Shown().empty());
}

TEST_F(LoaderLogicTest, RefusedLineShowsBoxAndStops) {
    fake.refuseLine[q::CMD_LOAD_CLIENT_KEY] = 2;
    EXPECT_FALSE(logic.UploadText(kOib, Lines(4, 64), q::CMD_LOAD_CLIENT_KEY));
    EXPECT_EQ(fake.sent.size(), 2u);
    EXPECT_EQ(ui.Shown(), std::vector<std::string>{"error Load Certificate failed !"});
}

// The argument would take 200 + 3 + 64 = 267 characters: OIB, ",0," and the line. It is refused
// before any request, since a shortened line would put a damaged certificate into the device.
TEST_F(LoaderLogicTest, ArgumentThatCannotFitIsRefusedNotCut) {
    EXPECT_FALSE(logic.UploadText(std::string(200, '1'), Lines(1, 64), q::CMD_LOAD_ROOT_CERT));
    EXPECT_TRUE(fake.sent.empty());
    EXPECT_EQ(ui.Shown(), std::vector<std::string>{"error Load Certificate failed !"});
}

// ------------------------------------------------------------------ check records

struct RecordCase {
    const char* name;
    std::string record;
    bool matches;
};

class CheckRecordTest : public LoaderLogicTest, public ::testing::WithParamInterface<RecordCase> {};

const std::string kText = Lines(2, 64);
// Md5Hex writes capitals, and the LowerCaseDigest case rests on that and on this digest holding at
// least one letter; otherwise its lower-case form would be the same text and would match.
const std::string kDigest = q::Md5Hex(kText);

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), ::tolower);
    return text;
}

// The whole record is compared after white space at its end is dropped: one more digit after the
// digest, another OIB or a blank in place of the comma is a mismatch. An error text has to be
// there exactly when the record does not match.
TEST_P(CheckRecordTest, MatchesOnlyTheExactRecord) {
    fake.answerWith[q::CMD_CHECK_ROOT_CERT] = GetParam().record;
    // A copy, because the OIB goes in by a reference that can be written. With the last argument
    // false it is an input and has to come back unchanged; with true it receives the first word of
    // the record.
    std::string oib = kOib;
    std::u16string error;
    EXPECT_EQ(logic.CheckDeviceSlot(q::CMD_CHECK_ROOT_CERT, oib, kText, &error, false),
              GetParam().matches);
    EXPECT_EQ(error.empty(), GetParam().matches);
    EXPECT_EQ(oib, kOib);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CheckRecordTest,
    ::testing::Values(RecordCase{"Exact", kOib + "," + kDigest, true},
                      RecordCase{"TrailingSpaceAndLineEnd", kOib + "," + kDigest + " \r\n", true},
                      RecordCase{"NoComma", kOib + " " + kDigest, false},
                      RecordCase{"CommaFirst", "," + kDigest, false},
                      RecordCase{"LowerCaseDigest", kOib + "," + Lower(kDigest), false},
                      RecordCase{"OtherOib", "12345678902," + kDigest, false},
                      RecordCase{"WordOver63", std::string(64, '1') + "," + kDigest, false},
                      RecordCase{"DigestPlusMore", kOib + "," + kDigest + "0", false}),
    [](const auto& info) { return std::string(info.param.name); });

// The text names the request by its number in hex, then the device's record after >> and the
// expected one after <<. A request that fails has no record to show and gets a sentence of its
// own, so a wrong certificate and an unreadable one stay apart.
TEST_F(LoaderLogicTest, MismatchTextShowsWhatTheDeviceSaidAndWhatWasExpected) {
    fake.answerWith[q::CMD_CHECK_CLIENT_KEY] = "999,ABC";
    std::string oib = kOib;
    std::u16string error;
    EXPECT_FALSE(logic.CheckDeviceSlot(q::CMD_CHECK_CLIENT_KEY, oib, kText, &error, false));
    EXPECT_EQ(shell::WideToMbyte(error),
              "Certificate Check failed cmd 0xEB !\n\n >>  999,ABC\n <<  " + kOib + "," + kDigest);
    language.Set(shell::kLanguageCroatian);
    fake.failing.insert(q::CMD_CHECK_CLIENT_KEY);
    EXPECT_FALSE(logic.CheckDeviceSlot(q::CMD_CHECK_CLIENT_KEY, oib, kText, &error, false));
    EXPECT_EQ(shell::WideToMbyte(error), "Neuspješan zahtjev za čitanje Certifikata !");
}

// Here true means only that the record could be read, not that it names anybody: ",ABC" and a lone
// blank succeed with an empty word, and the old value is cleared. A caller has to test for empty
// itself. A first word of 64 characters is a failure, not cut down to 63.
TEST_F(LoaderLogicTest, NameOnlyGivesTheFirstWord) {
    std::string oib;
    fake.answerWith[q::CMD_CHECK_ROOT_CERT] = "98765432109,ABC";
    EXPECT_TRUE(logic.CheckDeviceSlot(q::CMD_CHECK_ROOT_CERT, oib, {}, nullptr, true));
    EXPECT_EQ(oib, "98765432109");
    fake.answerWith[q::CMD_CHECK_ROOT_CERT] = ",ABC";
    EXPECT_TRUE(logic.CheckDeviceSlot(q::CMD_CHECK_ROOT_CERT, oib, {}, nullptr, true));
    EXPECT_EQ(oib, "");
    fake.answerWith[q::CMD_CHECK_ROOT_CERT] = " ";
    oib = "stale";
    EXPECT_TRUE(logic.CheckDeviceSlot(q::CMD_CHECK_ROOT_CERT, oib, {}, nullptr, true));
    EXPECT_EQ(oib, "");
    fake.answerWith[q::CMD_CHECK_ROOT_CERT] = std::string(64, '1') + ",ABC";
    EXPECT_FALSE(logic.CheckDeviceSlot(q::CMD_CHECK_ROOT_CERT, oib, {}, nullptr, true));
}

// ------------------------------------------------------------------ OIB

TEST_F(LoaderLogicTest, OibInputIsTrimmedAndOnlyEmptyIsRefused) {
    // Only emptiness is tested at this step: "123" passes although an OIB has 11 digits. A refusal
    // also empties the output, so the old value cannot be used by mistake.
    const struct {
        std::u16string field;
        bool ok;
        std::string oib;
    } cases[] = {{u"  12345678901 \t", true, "12345678901"},
                 {u"123", true, "123"},
                 {u"", false, ""},
                 {u" \r\n", false, ""}};
    for (const auto& c : cases) {
        ui.text[q::kIdOib] = c.field;
        std::string oib = "stale";
        EXPECT_EQ(logic.GetOibInput(oib), c.ok);
        EXPECT_EQ(oib, c.oib);
    }
}

// The OIB comes from the check record of the root certificate's slot. Its first word may hold
// letters and digits, but a hyphen makes the read fail. The field is overwritten in each case, so
// an OIB from an earlier device does not stay on screen; a record with an empty first word still
// counts as read.
TEST_F(LoaderLogicTest, OibReadBack) {
    const struct {
        const char* record;  // null: the request fails
        bool ok;
        std::u16string field;
    } cases[] = {{"12345678901,0123456789ABCDEF0123456789ABCDEF", true, u"12345678901"},
                 {"123-45,ABC", false, u""},
                 {nullptr, false, u""},
                 {"ABCdef,ABC", true, u"ABCdef"},
                 {",ABC", true, u""}};
    for (const auto& c : cases) {
        ui.text[q::kIdOib] = u"stale";
        fake.failing.clear();
        if (c.record == nullptr) {
            fake.failing.insert(q::CMD_CHECK_ROOT_CERT);
        } else {
            fake.answerWith[q::CMD_CHECK_ROOT_CERT] = c.record;
        }
        EXPECT_EQ(logic.ReadOibFromDevice(), c.ok) << (c.record ? c.record : "fails");
        EXPECT_EQ(ui.text[q::kIdOib], c.field);
    }
}

// ------------------------------------------------------------------ URL and mode

TEST_F(LoaderLogicTest, UrlValidation) {
    const std::u16string max = u"https://" + std::u16string(117, u'a');  // 125 characters
    // The second line names the rule the field broke.
    const std::string notHttps = "The URL must be https:// followed by the address.";
    const std::string blank = "The URL must not contain a blank.";
    const std::string tooLong = "The URL is longer than 125 characters.";
    const std::string codePage = "The URL holds a character the device's code page cannot hold.";
    const struct {
        std::u16string field;
        std::string refusal;  // empty: taken
        std::u16string fieldAfter;
    } cases[] = {{u"https://", notHttps, u"https://"},
                 {u"https://x", "", u"https://x"},
                 {u"HTTPS://X", "", u"HTTPS://X"},
                 {u"http://cis.porezna-uprava.hr", notHttps, u"http://cis.porezna-uprava.hr"},
                 {u"  https://a.b/c \t", "", u"https://a.b/c"},
                 {u"https://a b", blank, u"https://a b"},
                 {u"   ", notHttps, u"   "},
                 {max, "", max},
                 {max + u"a", tooLong, max + u"a"},
                 // Characters the interface's code page lacks would arrive changed.
                 {u"https://čćž.hr/x", codePage, u"https://čćž.hr/x"},
                 {u"https://a.hr/\U0001F600", codePage, u"https://a.hr/\U0001F600"},
                 {u"https://a.hr/?q=1", "", u"https://a.hr/?q=1"}};
    for (const auto& c : cases) {
        const bool ok = c.refusal.empty();
        ui.log.clear();
        ui.text[q::kIdUrl] = c.field;
        std::string url = "stale";
        EXPECT_EQ(logic.GetUrlInput(url), ok) << shell::WideToMbyte(c.field);
        EXPECT_EQ(ui.text[q::kIdUrl], c.fieldAfter);
        // A refusal has to clear the output too, so "stale" may not survive.
        EXPECT_EQ(url, ok ? shell::WideToMbyte(c.fieldAfter) : "");
        EXPECT_EQ(ui.Shown(),
                  ok ? std::vector<std::string>{}
                     : std::vector<std::string>{"error Invalid URL detected !\n" + c.refusal});
    }
    // The Croatian interface's code page 1250 has "č" but no "Ω".
    language.Set(shell::kLanguageCroatian);
    std::string url;
    ui.text[q::kIdUrl] = u"https://č.hr/x";
    EXPECT_TRUE(logic.GetUrlInput(url));
    // In code page 1250 "č" is the single byte 0xE8, where UTF-8 would take two. The device gets
    // the code page's bytes, which is why a character outside the page is refused instead of
    // replaced.
    EXPECT_EQ(url, "https://\xE8.hr/x");
    ui.text[q::kIdUrl] = u"https://Ω.hr/x";
    ui.log.clear();
    EXPECT_FALSE(logic.GetUrlInput(url));
    EXPECT_EQ(url, "");
    EXPECT_EQ(ui.Shown(), std::vector<std::string>{"error Ustanovljen pogrešan URL !\nURL sadrži "
                                                   "znak koji kodna stranica uređaja ne može "
                                                   "prikazati."});
    EXPECT_TRUE(fake.sent.empty());
}

// Whatever cannot be used leaves the default URL in the field, but the result tells the cases
// apart. An empty answer is a good read of a device without a URL, so it gives true; an inner tab,
// a byte outside ASCII or a failed request gives false.
TEST_F(LoaderLogicTest, UrlReadBackAtStartUp) {
    logic.SetDefaultUrl(u"https://default");
    const struct {
        const char* answer;  // null: the request fails
        bool ok;
        std::u16string field;
    } cases[] = {{" https://dev.ice/x \r\n", true, u"https://dev.ice/x"},
                 {"https://a\tb", false, u"https://default"},
                 {"", true, u"https://default"},
                 {nullptr, false, u"https://default"},
                 {"https://caf\xC3\xA9", false, u"https://default"}};
    for (const auto& c : cases) {
        fake.failing.clear();
        if (c.answer == nullptr) {
            fake.failing.insert(q::CMD_READ_URL);
        } else {
            fake.url = c.answer;
        }
        EXPECT_EQ(logic.ReadUrlFromDevice(), c.ok);
        EXPECT_EQ(ui.text[q::kIdUrl], c.field);
    }
}

// A setting that is absent or out of range, such as 7, falls back to mode 1 and is written back; a
// valid 1 or 2 is left alone, which the empty log proves. Only the default URL changes here: the
// URL field stays empty until something else fills it.
TEST_F(LoaderLogicTest, ModeSetUpFromTheSetting) {
    const q::Endpoints endpoints;
    EXPECT_EQ(endpoints.ProductionUrl(),
              u"https://cis.porezna-uprava.hr:8449/FiskalizacijaService");
    EXPECT_EQ(endpoints.TestUrl(), u"https://cistest.apis-it.hr:8449/FiskalizacijaServiceTest");
    const struct {
        int stored;  // -1: none
        bool pressed;
        std::u16string caption;
        int after;
        bool written;
    } cases[] = {{-1, false, u"Production", 1, true},
                 {2, true, u"Test", 2, false},
                 {1, false, u"Production", 1, false},
                 {7, false, u"Production", 1, true}};
    for (const auto& c : cases) {
        ui.profile.clear();
        ui.log.clear();
        if (c.stored >= 0) {
            ui.profile["DefaultUrlMode"] = c.stored;
        }
        logic.ModeSetUp();
        EXPECT_EQ(ui.checked[q::kIdModeButton], c.pressed);
        EXPECT_EQ(ui.text[q::kIdModeButton], c.caption);
        EXPECT_EQ(ui.profile["DefaultUrlMode"], c.after);
        EXPECT_EQ(!ui.log.empty(), c.written);
        EXPECT_EQ(logic.DefaultUrl(), c.pressed ? endpoints.TestUrl() : endpoints.ProductionUrl());
        EXPECT_TRUE(ui.text[q::kIdUrl].empty());
    }
}

TEST_F(LoaderLogicTest, ModeToggle) {
    const q::Endpoints e;
    std::u16string upperProduction = e.ProductionUrl();
    // Capitals lie 32 below the small letters in ASCII. The upper-case URL shows that the toggle
    // knows the other mode's address whatever its case.
    std::transform(upperProduction.begin(), upperProduction.end(), upperProduction.begin(),
                   [](char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; });
    const struct {
        bool pressed;
        std::u16string field;
        std::u16string fieldAfter;
        int mode;
        std::u16string caption;
    } cases[] = {{true, upperProduction, e.TestUrl(), 2, u"Test"},
                 {true, u"https://other", u"https://other", 2, u"Test"},
                 {false, e.TestUrl(), e.ProductionUrl(), 1, u"Produkcija"},
                 {false, e.ProductionUrl(), e.ProductionUrl(), 1, u"Produkcija"},
                 // No device at start-up left the field empty: the mode's URL goes in.
                 {true, u"", e.TestUrl(), 2, u"Test"},
                 {false, u" ", e.ProductionUrl(), 1, u"Produkcija"}};
    language.Set(shell::kLanguageCroatian);
    for (const auto& c : cases) {
        ui.log.clear();
        ui.checked[q::kIdModeButton] = c.pressed;
        ui.text[q::kIdUrl] = c.field;
        logic.OnProductionToggle();
        EXPECT_EQ(ui.text[q::kIdUrl], c.fieldAfter);
        EXPECT_EQ(ui.text[q::kIdModeButton], c.caption);
        EXPECT_EQ(ui.profile["DefaultUrlMode"], c.mode);
        EXPECT_EQ(logic.DefaultUrl(), c.pressed ? e.TestUrl() : e.ProductionUrl());
        // The focus moves last, after the other logged steps.
        EXPECT_EQ(ui.log.back(), "focus 1008");
    }
}

// The dialog's watch: a device that comes after start-up gets the start-up reads, one that goes
// away is said; an unchanged connection sends nothing.
TEST_F(LoaderLogicTest, WatchConnectionFollowsTheDevice) {
    // The fake keys its slots by the command that loads them, though they are read back with the
    // matching CHECK command.
    fake.slotOib[q::CMD_LOAD_ROOT_CERT] = "98765432106";
    fake.slotText[q::CMD_LOAD_ROOT_CERT] = Lines(2, 64, 'R');
    fake.url = kUrl;
    EXPECT_FALSE(logic.WatchConnection());
    EXPECT_TRUE(fake.sent.empty());

    g_connected = 0;
    // True means that the state changed, in either direction, so the second look at the same
    // absent device gives false. Losing the device sends no request, as there is nothing left to
    // read.
    EXPECT_TRUE(logic.WatchConnection());
    EXPECT_FALSE(link.m_bConnected);
    EXPECT_EQ(ui.text[q::kIdStatus], u"Device not connected or busy !");
    EXPECT_FALSE(logic.WatchConnection());
    EXPECT_TRUE(fake.sent.empty());

    g_connected = 1;
    ui.log.clear();
    EXPECT_TRUE(logic.WatchConnection());
    EXPECT_TRUE(link.m_bConnected);
    EXPECT_EQ(ui.text[q::kIdStatus], u"Device connected.");
    EXPECT_EQ(ui.text[q::kIdOib], u"98765432106");
    EXPECT_EQ(ui.text[q::kIdUrl], shell::MbyteToWide(kUrl));
    EXPECT_EQ(fake.Commands(), (std::vector<uint16_t>{q::CMD_CHECK_ROOT_CERT, q::CMD_READ_URL}));
    // Save and both Add buttons are held while the device is read.
    EXPECT_EQ(ui.log.front(), "disable 1");
    EXPECT_EQ(ui.log.back(), "enable 1003");
    EXPECT_FALSE(logic.WatchConnection());

    // Without the library there is nothing to watch.
    link.m_pfnTestConnection = nullptr;
    // A changed answer would count as a disconnect if it were asked for. The false result shows
    // that the null pointer is tested before the connection is compared.
    g_connected = 0;
    EXPECT_FALSE(logic.WatchConnection());
}

TEST_F(LoaderLogicTest, UrlLoadAndVerify) {
    std::string url = "  " + kUrl + " ";
    EXPECT_TRUE(logic.LoadUrlToDevice(url));
    EXPECT_EQ(url, kUrl);
    // The URL goes out in one request as "0," and the address, without the OIB that stands before
    // a certificate line. The caller's string was trimmed in place, so the later comparison uses
    // exactly what was sent.
    EXPECT_EQ(fake.sent.back().argument, "0," + kUrl);
    std::u16string error;
    EXPECT_TRUE(logic.VerifyUrlInDevice(url, error));

    std::string empty = " ";
    EXPECT_FALSE(logic.LoadUrlToDevice(empty));
    fake.failing.insert(q::CMD_LOAD_URL);
    EXPECT_FALSE(logic.LoadUrlToDevice(url));
    // A read-back that fails proves nothing either way: it is not called a failed save.
    fake.failing = {q::CMD_READ_URL};
    EXPECT_FALSE(logic.VerifyUrlInDevice(url, error));
    EXPECT_EQ(error, u"");
    EXPECT_EQ(ui.Shown(), (std::vector<std::string>{"error Failed to load empty URL !",
                                                    "error Request for URL load failed !",
                                                    "error Request for URL read failed !"}));
    // A read-back that answers another URL is one.
    fake.failing.clear();
    fake.url = "https://other.hr/x";
    EXPECT_FALSE(logic.VerifyUrlInDevice(url, error));
    EXPECT_EQ(error, u"URL Save failed !");
    // The count stays at three: a differing URL is handed back in the error text for the caller to
    // show, while a failed request shows its own box.
    EXPECT_EQ(ui.Shown().size(), 3u);
}

// ------------------------------------------------------------------ store sequence

class StoreTest : public LoaderLogicTest {
  protected:
    // Each call starts with the same URL and empty texts, so what a test reads afterwards comes
    // from this store alone. The order client, key, root matters: all three are strings, and the
    // compiler would not notice a swap.
    bool Store() {
        url = kUrl;
        errorText.clear();
        checkText.clear();
        return logic.StoreIntoDevice(kOib, {client, key, root}, url, errorText, checkText);
    }
    // The three texts share no letter and have 3, 4 and 2 lines, so a text sent to the wrong slot
    // shows in the command counts as well as in the digests.
    std::string client = Lines(3, 64, 'C');
    std::string key = Lines(4, 64, 'K');
    std::string root = Lines(2, 64, 'R');
    std::string url;
    std::u16string errorText;
    std::u16string checkText;
};

std::vector<uint16_t> Repeat(uint16_t command, int n) {
    return std::vector<uint16_t>(std::size_t(n), command);
}

std::vector<uint16_t> Concat(std::initializer_list<std::vector<uint16_t>> parts) {
    std::vector<uint16_t> all;
    for (const auto& p : parts) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

TEST_F(StoreTest, FreshDeviceStoresAndProvesEverything) {
    EXPECT_TRUE(Store());
    // Two checks come before the open, to learn whether certificates are already there. The texts
    // then load in the order client, key, root, with the URL last before the close. Reading back
    // starts only after the close, and all four items are proved.
    EXPECT_EQ(fake.Commands(),
              Concat({{q::CMD_CHECK_CLIENT_CERT, q::CMD_CHECK_ROOT_CERT, q::CMD_OPEN_LOAD},
                      Repeat(q::CMD_LOAD_CLIENT_CERT, 3),
                      Repeat(q::CMD_LOAD_CLIENT_KEY, 4),
                      Repeat(q::CMD_LOAD_ROOT_CERT, 2),
                      {q::CMD_LOAD_URL, q::CMD_CLOSE_LOAD, q::CMD_CHECK_CLIENT_CERT,
                       q::CMD_CHECK_CLIENT_KEY, q::CMD_CHECK_ROOT_CERT, q::CMD_READ_URL}}));
    EXPECT_EQ(fake.slotText[q::CMD_LOAD_CLIENT_KEY], key);
    EXPECT_TRUE(ui.Shown().empty());
    // Progress counts certificate lines only, 3 + 4 + 2 = 9; the URL, the checks and the open and
    // close are not part of it.
    EXPECT_EQ(ui.lastProgress, (std::pair<std::size_t, std::size_t>{9, 9}));
}

TEST_F(StoreTest, ClientAlreadyLoadedAskedOnceThenEverythingLoadsAgain) {
    ASSERT_TRUE(Store());
    fake.sent.clear();
    // One scripted OK is enough although the root certificate is loaded as well: a yes for the
    // client covers the whole store.
    ui.answers = {true};
    EXPECT_TRUE(Store());
    EXPECT_EQ(ui.Shown(), std::vector<std::string>{
                              "ask Load Client Certificate: The Client Certificate is already "
                              "loaded.\nUpdate anyway ?"});
    const auto commands = fake.Commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), q::CMD_LOAD_ROOT_CERT), 2);
    // The window goes before the question and comes back after OK.
    const auto close = std::find(ui.log.begin(), ui.log.end(), "close progress");
    ASSERT_NE(close, ui.log.end());
    // The question is the entry between the two, hence the step of 2.
    EXPECT_EQ(*(close + 2), "reopen progress");
}

TEST_F(StoreTest, CancelSendsNothingMore) {
    ASSERT_TRUE(Store());
    // The order of the passes matters: the second empties the client slot for good, so that only
    // the root certificate is found and the question is about that one.
    for (bool clientLoaded : {true, false}) {
        if (!clientLoaded) {
            fake.slotText[q::CMD_LOAD_CLIENT_CERT].clear();
        }
        fake.sent.clear();
        ui.log.clear();
        ui.answers = {false};
        EXPECT_FALSE(Store());
        // A cancel is the user's choice, not an error, so the store returns false with both texts
        // empty.
        EXPECT_TRUE(errorText.empty() && checkText.empty());
        const auto commands = fake.Commands();
        EXPECT_EQ(std::count(commands.begin(), commands.end(), q::CMD_OPEN_LOAD), 0);
        ASSERT_EQ(ui.Shown().size(), 1u);
        EXPECT_EQ(ui.Shown()[0].rfind(clientLoaded ? "ask Load Client" : "ask Unesi Glavni", 0),
                  0u);
    }
}

// A load that ended before its close, or whose close failed, says what that means for the device.
const std::string kPartial =
    "\nThe device may now hold only part of the new certificates. Store them again.";

TEST_F(StoreTest, FailedStepsEndTheSequence) {
    // The rows follow the order of the steps. Up to and including the close, a failure adds the
    // partial-load line; after a good close it does not, because the load is complete and only the
    // proof failed. A failed step does not send the close. Open, close and a differing URL report
    // in errorText, a bad check record in checkText, and a refused line or URL request in a box at
    // once.
    const struct {
        const char* name;
        std::function<void(FakeObx&)> fault;
        bool closeSent;
        std::string errorText;
        std::string checkText;
        std::vector<std::string> shown;
    } cases[] = {
        {"OpenFails",
         [](FakeObx& f) { f.failing.insert(q::CMD_OPEN_LOAD); },
         false,
         "OBX Open Request failed !" + kPartial,
         "",
         {}},
        {"KeyLine2Refused",
         [](FakeObx& f) { f.refuseLine[q::CMD_LOAD_CLIENT_KEY] = 2; },
         false,
         "",
         "",
         {"error Load Certificate failed !" + kPartial}},
        {"UrlLoadFails",
         [](FakeObx& f) { f.failing.insert(q::CMD_LOAD_URL); },
         false,
         "",
         "",
         {"error Request for URL load failed !" + kPartial}},
        {"CloseFails",
         [](FakeObx& f) { f.failing.insert(q::CMD_CLOSE_LOAD); },
         true,
         "OBX Close request failed !" + kPartial,
         "",
         {}},
        {"WrongDigest",
         [](FakeObx& f) { f.answerWith[q::CMD_CHECK_CLIENT_KEY] = kOib + ",0123"; },
         true,
         "",
         "Certificate Check failed cmd 0xEB !\n\n >>  " + kOib + ",0123\n <<  " + kOib + "," +
             q::Md5Hex(Lines(4, 64, 'K')),
         {}},
        {"CheckUnreadableAfterLoading",
         [](FakeObx& f) { f.failing.insert(q::CMD_CHECK_ROOT_CERT); },
         true,
         "",
         "Request for Certificate read failed !",
         {}},
        {"UrlReadBackDiffers",
         [](FakeObx& f) { f.answerWith[q::CMD_READ_URL] = "https://x"; },
         true,
         "URL Save failed !",
         "",
         {}},
        // The URL went in before the close; only its proof is missing.
        {"UrlReadBackFails",
         [](FakeObx& f) { f.failing.insert(q::CMD_READ_URL); },
         true,
         "",
         "",
         {"error Request for URL read failed !"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Assigned into the same object, so g_fake still points at it, while the slots, faults and
        // sent requests of the last row are gone.
        fake = FakeObx();
        ui.log.clear();
        // The fault holds from the first request on. In CheckUnreadableAfterLoading the look at
        // the root slot before the open fails too, yet the store goes on; the same failure ends it
        // only once the load is closed.
        c.fault(fake);
        EXPECT_FALSE(Store());
        const auto commands = fake.Commands();
        // The bool compares as 0 or 1, so a close sent twice fails as well.
        EXPECT_EQ(std::count(commands.begin(), commands.end(), q::CMD_CLOSE_LOAD), c.closeSent);
        EXPECT_EQ(shell::WideToMbyte(errorText), c.errorText);
        EXPECT_EQ(shell::WideToMbyte(checkText), c.checkText);
        EXPECT_EQ(ui.Shown(), c.shown);
    }
}

// A stop (Ctrl+C at the command line, a closing dialog) ends the sequence at the next request;
// once the load is open it is closed on the way out. Nothing is shown.
TEST_F(LoaderLogicTest, StopEndsAtTheNextRequestAndClosesAnOpenLoad) {
    const struct {
        // The stop is asked before each request and stays true from then on. With 5, two checks,
        // the open and two client lines have gone out; the close follows as the sixth although the
        // stop still holds. With 2 the load was not opened yet, so there is nothing to close.
        std::size_t stopAfter;  // requests sent when the stop comes
        std::vector<uint16_t> commands;
    } cases[] = {
        {0, {}},
        {2, {q::CMD_CHECK_CLIENT_CERT, q::CMD_CHECK_ROOT_CERT}},
        {5,
         {q::CMD_CHECK_CLIENT_CERT, q::CMD_CHECK_ROOT_CERT, q::CMD_OPEN_LOAD,
          q::CMD_LOAD_CLIENT_CERT, q::CMD_LOAD_CLIENT_CERT, q::CMD_CLOSE_LOAD}},
    };
    for (const auto& c : cases) {
        fake = FakeObx();
        ui.log.clear();
        ui.text[q::kIdOib] = u"12345678903";
        ui.text[q::kIdUrl] = u"https://a.hr/x";
        ui.text[q::kIdPassword] = u"Secret-2024";
        const q::SaveResult result =
            logic.Save({std::string(QUILLMOUNT_FIXTURES) + "/client/rsa-3des.p12"},
                       {std::string(QUILLMOUNT_FIXTURES) + "/root/root.cer"},
                       [&] { return fake.sent.size() >= c.stopAfter; });
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(fake.Commands(), c.commands) << c.stopAfter;
        EXPECT_TRUE(ui.Shown().empty()) << testing::PrintToString(ui.Shown());
    }
}

// The identity obx_interface reports: the first device until `movedAfter` requests were sent,
// then the register the cable was moved to.
std::size_t g_movedAfter = 0;
int MovingIdentity(ObxDeviceIdentity* identity) {
    *identity = ObxDeviceIdentity{};
    // The test for 0 is needed because any count of sent requests is at least 0, and "never" would
    // otherwise mean "from the start".
    const bool moved = g_movedAfter > 0 && g_fake->sent.size() >= g_movedAfter;
    std::snprintf(identity->serial, sizeof(identity->serial), "%s",
                  moved ? "DEVSIM0002" : "DEVSIM0001");
    std::snprintf(identity->address, sizeof(identity->address), "usb:1-%d", moved ? 2 : 1);
    return 1;
}

// The cable moved to another register during the store: the close never goes out, the box
// says which two devices, and the row names the first device and both serials.
TEST_F(LoaderLogicTest, AnotherDeviceBeforeTheLastStepStopsTheStore) {
    link.m_pfnDeviceIdentity = MovingIdentity;
    const struct {
        std::size_t movedAfter;  // 0: never
        bool ok;
    } cases[] = {{0, true}, {4, false}, {1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.movedAfter);
        // The identity depends on the number of requests sent, so each row has to begin with an
        // empty log; otherwise the device would count as moved before the store begins.
        fake = FakeObx();
        ui.log.clear();
        g_movedAfter = c.movedAfter;
        ui.text[q::kIdOib] = u"12345678903";
        ui.text[q::kIdUrl] = u"https://a.hr/x";
        ui.text[q::kIdPassword] = u"Secret-2024";
        const q::SaveResult result =
            logic.Save({std::string(QUILLMOUNT_FIXTURES) + "/client/rsa-3des.p12"},
                       {std::string(QUILLMOUNT_FIXTURES) + "/root/root.cer"});
        const std::vector<uint16_t> commands = fake.Commands();
        const bool closed =
            std::find(commands.begin(), commands.end(), q::CMD_CLOSE_LOAD) != commands.end();
        EXPECT_EQ(result.ok, c.ok);
        EXPECT_EQ(closed, c.ok);
        // Even a move after the first request leaves the first serial here, so the identity is
        // taken before anything is sent.
        EXPECT_EQ(result.device, "DEVSIM0001");
        const record::ServiceRow row = q::StoreRow(result, link, "test", false);
        EXPECT_EQ(row.deviceSerial, "DEVSIM0001");
        if (c.ok) {
            EXPECT_TRUE(result.changedTo.empty());
            EXPECT_EQ(q::StoredAndVerifiedText(result.device),
                      u"Stored and verified in the device DEVSIM0001.");
            continue;
        }
        EXPECT_EQ(result.changedTo, "DEVSIM0002");
        // The move is noticed only at the comparison just before the close, not at the next
        // request: after 1 or after 4 requests, the texts and the URL still go out.
        EXPECT_EQ(commands.back(), q::CMD_LOAD_URL);
        const std::string said =
            "The device changed during the store: it began in DEVSIM0001 and is now DEVSIM0002.";
        ASSERT_FALSE(ui.Shown().empty());
        EXPECT_NE(ui.Shown().back().find(said), std::string::npos) << ui.Shown().back();
        // The load was opened in the first device and never closed.
        EXPECT_EQ(row.outcome, record::kOutcomePartial);
        EXPECT_NE(row.message.find(said), std::string::npos) << row.message;
    }
    g_movedAfter = 0;
}

// An unplug between two texts of the load ends it without a failed request, so nothing else
// says that the device may hold part of the texts: Save's own line does, in the dialog's box.
TEST_F(LoaderLogicTest, UnplugBetweenTextsMidLoadSaysThePartialLoad) {
    const auto save = [&] {
        ui.log.clear();
        ui.text[q::kIdOib] = u"12345678903";
        ui.text[q::kIdUrl] = u"https://a.hr/x";
        ui.text[q::kIdPassword] = u"Secret-2024";
        return logic.Save({std::string(QUILLMOUNT_FIXTURES) + "/client/rsa-3des.p12"},
                          {std::string(QUILLMOUNT_FIXTURES) + "/root/root.cer"});
    };
    // A first, undisturbed save records the full order of requests, so the test need not know how
    // many lines the fixture's key has.
    ASSERT_TRUE(save().ok);
    const std::vector<uint16_t> whole = fake.Commands();
    // The last line of the client key: the root's lines come next.
    const auto lastKey = std::find(whole.rbegin(), whole.rend(), q::CMD_LOAD_CLIENT_KEY);
    ASSERT_NE(lastKey, whole.rend());
    fake = FakeObx();
    g_watchedLink = &link;
    // The distance from a reverse iterator to rend() is the element's position counted from 1.
    // With 10 requests and the last key line at index 6 this gives 7, so the link drops right
    // after the seventh request, which is that line. The fresh fake above makes the count start at
    // zero and keeps Save from asking whether to update.
    g_unplugAfter = std::size_t(whole.rend() - lastKey);
    link.m_pfnRequest = UnpluggingRequest;
    const q::SaveResult result = save();
    g_unplugAfter = 0;
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.partialLoad);
    // No root line and no close follow: both need the link that has just gone.
    EXPECT_EQ(fake.Commands().back(), q::CMD_LOAD_CLIENT_KEY);
    EXPECT_EQ(ui.Shown(), std::vector<std::string>{
                              "error The device may now hold only part of the new certificates. "
                              "Store them again."});
    EXPECT_EQ(shell::WideToMbyte(result.message),
              "The device may now hold only part of the new certificates. Store them again.");
}

// The read-back's one rule, which Save and verify both take: the exact digest, and the exact OIB
// unless none is compared.
TEST(CheckRecordRule, ExactDigestAndOibUnlessNoneIsCompared) {
    const std::string oib = "12345678903";
    const std::string md5 = "0123456789abcdef0123456789abcdef";
    // A null OIB pointer means that only the digest is compared. The comparison does not fold
    // case, so the expected digest has to be written the way the record has it. A digest of 31
    // characters fails even without an OIB to compare.
    const struct {
        const char* record;
        const std::string* oib;
        bool matches;
    } cases[] = {
        {"12345678903,0123456789abcdef0123456789abcdef", &oib, true},
        {"12345678903,0123456789ABCDEF0123456789ABCDEF", &oib, false},
        {"12345678904,0123456789abcdef0123456789abcdef", &oib, false},
        {"12345678904,0123456789abcdef0123456789abcdef", nullptr, true},
        {"12345678903,0123456789abcdef0123456789abcde", nullptr, false},
        {"", nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record);
        std::string recordOib;
        std::string recordDigest;
        EXPECT_EQ(q::CheckRecordMatches(c.record, md5, c.oib, recordOib, recordDigest), c.matches);
    }
}

// ------------------------------------------------------------------ Save's checks

TEST_F(LoaderLogicTest, SaveWithoutClientFileShowsNothing) {
    const q::SaveResult result = logic.Save({}, {});
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(ui.Shown().empty());
    EXPECT_TRUE(fake.sent.empty());
}

}  // namespace
