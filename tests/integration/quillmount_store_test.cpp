// The loader's store sequence end to end: the real libobx_interface.so and libkobri.so, the
// emulator over USB/IP, the committed certificate files.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "devsim/device/cert_store.h"
#include "devsim/device/device.h"
#include "devsim/knobs.h"
#include "devsim/usb/usbip_server.h"
#include "quillmount/certificates/certificate_checks.h"
#include "quillmount/certificates/crypto_init.h"
#include "quillmount/store/loader_logic.h"
#include "tests/quillmount/recording_store_ui.h"

namespace {

namespace q = quillmount;
using quillmount_test::RecordingStoreUi;

std::string Fixture(const std::string& relative) {
    return std::string(QUILLMOUNT_FIXTURES) + "/" + relative;
}

std::string ReadFixture(const std::string& relative) {
    std::ifstream in(Fixture(relative), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const std::string kUrl = "https://cistest.apis-it.hr:8449/FiskalizacijaServiceTest";
// A certificate that names no OIB, so each case can store under an OIB of its own without a
// certificate warning.
const std::string kClient = "client/check-no-oib.p12";
// The line under the message of a load that ended before its close.
const std::string kPartial =
    "\nThe device may now hold only part of the new certificates. Store them again.";

// One emulator per process: the library reads KOBRI_USB once, when it is loaded.
struct Emulator {
    devsim::Device device;
    std::unique_ptr<devsim::UsbipServer> server;
    Emulator() {
        server = std::make_unique<devsim::UsbipServer>(device, "127.0.0.1", 0);
        if (server->Start()) {
            const std::string target =
                "usbip://127.0.0.1:" + std::to_string(server->Port()) + "/1-1";
            setenv("KOBRI_USB", target.c_str(), 1);
        }
    }
    ~Emulator() { server->Stop(); }
};

Emulator& TheEmulator() {
    static Emulator emulator;
    return emulator;
}

class StoreEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        q::InitCrypto();
        emulator.server->Attach();
        link.LoadObxLibrary(OBX_INTERFACE_LIBRARY);
        ASSERT_NE(link.m_pfnRequest, nullptr);
        ASSERT_TRUE(link.WaitForDevice(ui));
        // Each case its own valid OIB, so slots left by an earlier case never match.
        static int next = 0;
        const std::string first = std::to_string(1000000000LL + ++next);
        oib = first + q::OibCheckDigit(first);
        ui.text[q::kIdOib] = shell::MbyteToWide(oib);
        ui.text[q::kIdUrl] = shell::MbyteToWide(kUrl);
        ui.text[q::kIdPassword] = u"Secret-2024";
        // The fixtures come from the project's test CAs ("Talvorin Test ..."), which stand in for
        // the authority's demo CAs here: so they go to the test service without a warning.
        logic.m_checkSettings.demoIssuerWords = {"Demo", "Test"};
    }
    void TearDown() override {
        Knob("refuseline 234 0");
        Knob("baddigest 235 off");
        Knob("urlanswer off");
        emulator.server->Attach();
    }
    void Knob(const std::string& line) {
        EXPECT_EQ(devsim::ApplyKnob(emulator.device, emulator.server.get(), line), "");
    }
    q::SaveResult Save(const std::string& client = kClient) {
        commandsBefore = emulator.device.Commands().size();
        ui.log.clear();
        return logic.Save({Fixture(client)}, {Fixture("root/root.cer")});
    }
    // Commands the device executed since the last Save began.
    std::vector<uint8_t> Sent() const {
        const auto all = emulator.device.Commands();
        return {all.begin() + std::ptrdiff_t(commandsBefore), all.end()};
    }
    long Count(uint8_t command) const {
        const auto sent = Sent();
        return std::count(sent.begin(), sent.end(), command);
    }

    Emulator& emulator = TheEmulator();
    q::DeviceLink link;
    RecordingStoreUi ui;
    q::LoaderLogic logic{link, ui};
    std::string oib;
    std::size_t commandsBefore = 0;
};

TEST_F(StoreEndToEnd, StoresTheFilesAndTheDeviceHoldsExactlyTheirTexts) {
    const q::SaveResult result = Save();
    ASSERT_TRUE(result.ok) << testing::PrintToString(ui.log);
    EXPECT_TRUE(ui.Shown().empty());

    // What the openssl command line wrote for the two files (make-fixtures.sh), and the
    // emulator's own MD5 of it: nothing here comes from the loader's reader.
    const std::string certText = ReadFixture("expected/check-no-oib.cert.txt");
    const std::string keyText = ReadFixture("expected/check-no-oib.key.txt");
    const std::string rootText = ReadFixture("expected/root.cert.txt");
    ASSERT_FALSE(certText.empty() || keyText.empty() || rootText.empty());
    const devsim::Device& d = emulator.device;
    EXPECT_EQ(d.SlotText(devsim::kSlotClient), certText);
    EXPECT_EQ(d.SlotText(devsim::kSlotKey), keyText);
    EXPECT_EQ(d.SlotText(devsim::kSlotRoot), rootText);
    EXPECT_EQ(result.clientMd5, devsim::Md5Hex(certText));
    EXPECT_EQ(result.keyMd5, devsim::Md5Hex(keyText));
    EXPECT_EQ(result.rootMd5, devsim::Md5Hex(rootText));
    EXPECT_EQ(d.Url(), kUrl);
    EXPECT_FALSE(d.LoadOpen());
    // One request per line (PEM lines are shorter than 128 characters).
    const auto lines = [](const std::string& text) {
        std::size_t count = 0;
        for (std::size_t at = text.find("\r\n"); at != std::string::npos;
             at = text.find("\r\n", at + 2)) {
            ++count;
        }
        return count;
    };
    // Two checks before, open, the lines, URL, close, three checks, URL read.
    EXPECT_EQ(Sent().size(), lines(certText) + lines(keyText) + lines(rootText) + 9);
}

TEST_F(StoreEndToEnd, AlreadyLoadedOkLoadsAgainAndCancelSendsNothing) {
    ASSERT_TRUE(Save().ok);
    ui.answers = {true};
    ASSERT_TRUE(Save().ok);
    ASSERT_EQ(ui.Shown().size(), 1u);
    EXPECT_EQ(ui.Shown()[0].rfind("ask Load Client Certificate", 0), 0u);
    EXPECT_EQ(Count(q::CMD_OPEN_LOAD), 1);
    EXPECT_GT(Count(q::CMD_LOAD_ROOT_CERT), 0);

    ui.answers = {false};
    EXPECT_FALSE(Save().ok);
    EXPECT_EQ(ui.Shown().size(), 1u);
    EXPECT_EQ(Sent(), (std::vector<uint8_t>{q::CMD_CHECK_CLIENT_CERT, q::CMD_CHECK_CLIENT_KEY}));
}

TEST_F(StoreEndToEnd, RefusedKeyLineShowsTheBoxAndSendsNoClose) {
    Knob("refuseline 234 2");
    const q::SaveResult result = Save();
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.partialLoad);
    EXPECT_EQ(ui.Shown(), std::vector<std::string>{"error Load Certificate failed !" + kPartial});
    EXPECT_EQ(Count(q::CMD_LOAD_CLIENT_KEY), 2);
    EXPECT_EQ(Count(q::CMD_CLOSE_LOAD), 0);
    EXPECT_TRUE(emulator.device.LoadOpen());
}

TEST_F(StoreEndToEnd, WrongDigestShowsTheCheckTextWithBothDetailLines) {
    Knob("baddigest 235 on");
    EXPECT_FALSE(Save().ok);
    const auto shown = ui.Shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].rfind("error Certificate Check failed cmd 0xEB !\n\n >>  " + oib + ",", 0),
              0u);
    EXPECT_NE(shown[0].find("\n <<  " + oib + ","), std::string::npos);
    EXPECT_EQ(Count(q::CMD_READ_URL), 0);
}

TEST_F(StoreEndToEnd, UrlReadBackMismatchFailsTheSave) {
    Knob("urlanswer on https://somewhere.else:8449/x");
    EXPECT_FALSE(Save().ok);
    EXPECT_EQ(ui.Shown(), std::vector<std::string>{"error URL Save failed !"});
}

TEST_F(StoreEndToEnd, OpenOrCloseRefused) {
    for (const auto& [command, text] :
         {std::pair<std::string, std::string>{"236", "error OBX Open Request failed !"},
          {"237", "error OBX Close request failed !"}}) {
        Knob("fail " + command + " on");
        const q::SaveResult result = Save();
        EXPECT_FALSE(result.ok);
        EXPECT_TRUE(result.partialLoad);
        Knob("fail " + command + " off");
        EXPECT_EQ(ui.Shown(), std::vector<std::string>{text + kPartial});
    }
}

// A Save that fails before the open says nothing about the device's slots.
TEST_F(StoreEndToEnd, FailureBeforeTheOpenSaysNothingOfAPartialLoad) {
    ui.text[q::kIdUrl] = u"http://x.hr/a";
    const q::SaveResult result = Save();
    EXPECT_FALSE(result.partialLoad);
    EXPECT_EQ(
        ui.Shown(),
        std::vector<std::string>{
            "error Invalid URL detected !\nThe URL must be https:// followed by the address."});
    EXPECT_TRUE(Sent().empty());
}

TEST_F(StoreEndToEnd, UnpluggedMidStore) {
    Knob("detachafter 10");
    const q::SaveResult result = Save();
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.partialLoad);
    EXPECT_EQ(ui.Shown(), std::vector<std::string>{"error Load Certificate failed !" + kPartial});
    EXPECT_EQ(Sent().size(), 10u);
    // Cut inside the client certificate's lines.
    EXPECT_NE(emulator.device.SlotText(devsim::kSlotClient),
              ReadFixture("expected/check-no-oib.cert.txt"));

    // What the line tells the technician to do repairs the device.
    emulator.server->Attach();
    // As the dialog's watch does on the unplug: the next wait asks the link again.
    link.m_bConnected = false;
    ASSERT_TRUE(link.WaitForDevice(ui));
    ASSERT_TRUE(Save().ok) << testing::PrintToString(ui.log);
    EXPECT_EQ(emulator.device.SlotText(devsim::kSlotClient),
              ReadFixture("expected/check-no-oib.cert.txt"));
    EXPECT_EQ(emulator.device.SlotText(devsim::kSlotKey),
              ReadFixture("expected/check-no-oib.key.txt"));
}

// Unplugged at the URL read-back, the last request: the URL went in before the close, so the
// read-back's own message is the only one, and the load is not called partial.
TEST_F(StoreEndToEnd, UnpluggedAtTheUrlReadBack) {
    ASSERT_TRUE(Save().ok);
    const std::size_t requests = Sent().size();
    ui.answers = {true};  // the client is already loaded: store it again
    Knob("detachafter " + std::to_string(requests - 1));
    const q::SaveResult result = Save();
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.partialLoad);
    EXPECT_TRUE(result.loadClosed);
    const auto shown = ui.Shown();
    ASSERT_EQ(shown.size(), 2u) << testing::PrintToString(shown);
    EXPECT_EQ(shown[1], "error Request for URL read failed !");
    EXPECT_EQ(emulator.device.Url(), kUrl);
}

// The checks run on the files read, after the OIB and URL were accepted and before the first
// request: Cancel leaves the device untouched, OK stores as usual.
TEST_F(StoreEndToEnd, CertificateWarningsAskBeforeAnyRequest) {
    ui.text[q::kIdOib] = u"98765432106";
    ui.answers = {false};
    EXPECT_FALSE(Save("client/check-expired.p12").ok);
    const std::string question =
        "ask Warning: The client certificate is not valid today (valid from 2019-01-31 to "
        "2020-01-31).\nThe client certificate names OIB 12345678903; the OIB field holds "
        "98765432106.\nStore anyway ?";
    EXPECT_EQ(ui.Shown(), std::vector<std::string>{question});
    EXPECT_TRUE(Sent().empty());
    const auto asked = std::find(ui.log.begin(), ui.log.end(), question);
    ASSERT_NE(asked, ui.log.begin());
    EXPECT_EQ(*(asked - 1), "close progress");

    ui.answers = {true};
    ASSERT_TRUE(Save("client/check-expired.p12").ok) << testing::PrintToString(ui.log);
    EXPECT_EQ(ui.Shown(), std::vector<std::string>{question});
    EXPECT_EQ(*(std::find(ui.log.begin(), ui.log.end(), question) + 1), "reopen progress");
    EXPECT_EQ(Count(q::CMD_OPEN_LOAD), 1);
}

}  // namespace
