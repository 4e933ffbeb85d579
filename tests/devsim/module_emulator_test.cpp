// The emulated module's answers against the module family's documented reply texts.

#include "devsim/module/module_emulator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "devsim/knob_table.h"

namespace {

using devsim::ModuleEmulator;
using devsim::ModuleOutput;

// Joins the pieces in order and drops their delays, so an expected text holds however the module
// splits its answer. Tests of timing or splitting look at the vector itself. Some calls ignore the
// result and only move the module on, as with "$$$" to enter command mode.
std::string Text(const std::vector<ModuleOutput>& out) {
    std::string text;
    for (const ModuleOutput& piece : out) {
        text += piece.bytes;
    }
    return text;
}

// One call of Input and the whole text it must give back. An empty output means that the module
// has to stay silent, as it does for "ver" in data mode.
struct Step {
    std::string input;
    std::string output;
};

// Runs all steps on the same module, so a step depends on the state the earlier ones left and
// their order matters. A mismatch does not stop the script, so the first failing step, counted
// from 0, is the one to read first.
void RunScript(ModuleEmulator& module, const std::vector<Step>& script) {
    int index = 0;
    for (const Step& step : script) {
        SCOPED_TRACE("step " + std::to_string(index++) + ": " + step.input);
        EXPECT_EQ(Text(module.Input(step.input)), step.output);
    }
}

// The banner of the default type, RN-171. It answers "ver" and also appears in the reboot text.
const std::string kVersion = "wifly-EZX Ver: 4.41 Build: r1057, Jan 17 2014 10:23:54 on RN-171";
// Ends without a prompt, because the same text is followed by "<4.41>" after a join command and by
// "*READY*" after a reboot.
const std::string kJoinOk =
    "Auto-Assoc TALVORIN-Office chan=6 mode=WPA2PSK SCAN OK\r\n"
    "Joining TALVORIN-Office now..\r\nAssociated!\r\nDHCP: Start\r\n"
    "DHCP in 4920ms, lease=86400s\r\nIF=UP\r\nDHCP=ON\r\nIP=192.168.1.57:2000\r\n"
    "NM=255.255.255.0\r\nGW=192.168.1.1\r\nListen on 2000\r\n";

TEST(ModuleEmulatorTest, PlainStyleAnswersAsDocumented) {
    ModuleEmulator module;
    // The order carries the test: ping is refused until the join brings the network up. The limits
    // are tried from outside: an SSID of 33 characters, a pass of 65, and a key of 25 digits or
    // with a G in it are bad, while 26 hex digits pass.
    const std::vector<Step> script = {
        {"ver\r", ""},  // data mode
        {"$$$", "CMD\r\n"},
        {"ver\r", kVersion + "\r\n<4.41>"},
        {"\r", "<4.41>"},
        {"frobnicate\r", "ERR: ?-Cmd\r\n<4.41>"},
        {"$$$", ""},  // in command mode it is part of the next line
        {"\r", "ERR: ?-Cmd\r\n<4.41>"},
        {"set ip dhcp 1\r", "AOK\r\n<4.41>"},
        {"set wlan join 1\r", "AOK\r\n<4.41>"},
        {"set wlan ssid " + std::string(33, 'a') + "\r", "ERR: Bad Args\r\n<4.41>"},
        {"set wlan ssid\r", "ERR: 2few Args\r\n<4.41>"},
        {"set wlan ssid two words\r", "ERR: 2-Many Args\r\n<4.41>"},
        {"set wlan ssid TALVORIN-Office\r", "AOK\r\n<4.41>"},
        {"set wlan key 0123456789ABCDEF0123456789\r", "AOK\r\n<4.41>"},
        {"set wlan key 0123456789ABCDEF012345678\r", "ERR: Bad Args\r\n<4.41>"},
        {"set wlan key 0123456789ABCDEF012345678G\r", "ERR: Bad Args\r\n<4.41>"},
        {"set wlan pass " + std::string(65, 'p') + "\r", "ERR: Bad Args\r\n<4.41>"},
        {"set wlan pass my$secret\r", "AOK\r\n<4.41>"},
        {"set wlan bogus 1\r", "ERR: ?-Cmd\r\n<4.41>"},
        {"save\r", "Storing in config\r\n<4.41>"},
        {"ping localhost 2\r", "ERR: Net IF is down\r\n<4.41>"},
        {"join TALVORIN-Office\r", kJoinOk + "<4.41>"},
        {"ping localhost 2\r",
         "Ping try (len=32) 127.0.0.1\r\nPING reply from 127.0.0.1\r\n"
         "PING reply from 127.0.0.1\r\n<4.41>"},
        {"ping nowhere 1\r", "*ERR: IP Addr Resolve\r\n<4.41>"},
        {"leave\r", "DeAuth\r\n<4.41>"},
        {"join No$Such$Net\r", "Auto-Assoc No Such Net chan=0 mode=NONE FAILED\r\n<4.41>"},
        {"exit\r", "EXIT\r\n"},
        {"ver\r", ""},
    };
    RunScript(module, script);
    EXPECT_EQ(module.Setting("wlan ssid"), "TALVORIN-Office");
    // A $ in a value stands for a blank, since a real blank would split the argument and give
    // "2-Many Args". The "saved" prefix reads what the save command stored, not the running value.
    EXPECT_EQ(module.Setting("saved wlan pass"), "my secret");
}

TEST(ModuleEmulatorTest, ScanTableAndCommaLines) {
    ModuleEmulator module;
    Text(module.Input("$$$"));
    const std::string table = Text(module.Input("scan\r"));
    // Finding the heading at position 0 means that the table starts with it.
    EXPECT_EQ(table.rfind("\r\nSCAN:Found 5\r\nNum SSID Ch RSSI Sec MAC Address Suites\r\n", 0),
              0u);
    // The SSID is aligned to the right and may hold blanks, so the row is compared with its exact
    // padding.
    EXPECT_NE(table.find("\r\n 2    Kavana Kod Mosta 11 -61   MIXED 00:1a:2b:3c:4d:5e"),
              std::string::npos)
        << table;
    EXPECT_NE(table.find(" 3           Skladiste 01 -70     WEP "), std::string::npos) << table;
    EXPECT_TRUE(table.size() > 4 && table.substr(table.size() - 6) == "\r\nEND:") << table;

    // Knob returns an empty string when it accepts the words and an error text otherwise, hence
    // the comparison with "".
    ASSERT_EQ(module.Knob("scanformat 4x"), "");
    const std::string lines = Text(module.Input("scan\r"));
    EXPECT_NE(lines.find("\r\n01,06,-48,04,1104,28,c0,20:4e:7f:08:df:85,TALVORIN-Office\r\n"),
              std::string::npos)
        << lines;
    // In this format security is a number: the network shown as MIXED in the table has 03 here,
    // and TALVORIN-Office, joined as WPA2PSK, has 04. The SSID comes last, after the MAC address.
    EXPECT_NE(lines.find("02,11,-61,03,1104,28,c0,00:1a:2b:3c:4d:5e,Kavana Kod Mosta\r\n"),
              std::string::npos);
    EXPECT_EQ(lines.find("Num SSID"), std::string::npos);
}

TEST(ModuleEmulatorTest, RealStyleEchoesAndPromptsWithABlank) {
    ModuleEmulator module;
    ASSERT_EQ(module.Knob("style real"), "");
    Text(module.Input("$$$"));
    EXPECT_EQ(Text(module.Input("set ip dhcp 1\r")), "set ip dhcp 1\r\nAOK\r\n<4.41> ");
    // Keeps the pieces apart, because the delay of the last one is checked below and Text would
    // lose it.
    const std::vector<ModuleOutput> scan = module.Input("scan\r");
    ASSERT_GE(scan.size(), 2u);
    // In real style the echo and the prompt come first and the listing follows, so a reader cannot
    // take the prompt as the end of a scan.
    EXPECT_EQ(Text(scan).rfind("scan\r\n<4.41> \r\nSCAN:Found", 0), 0u);
    EXPECT_EQ(scan.back().delayMs, module.Knobs().lagMs);  // the listing after the prompt
    // Real style closes the listing with a line end, where plain style stops right after "END:".
    EXPECT_EQ(Text(scan).substr(Text(scan).size() - 6), "END:\r\n");
}

TEST(ModuleEmulatorTest, FtpSettingsSaveAndReboot) {
    ModuleEmulator module;
    Text(module.Input("$$$"));
    EXPECT_EQ(Text(module.Input("get ftp\r")),
              "FTP=0.0.0.0:21\r\nFile=wifly-EZX.img\r\nUser=roving\r\nPass=\r\nDir=public\r\n"
              "Timeout=40\r\nFTP_mode=0x0\r\n<4.41>");
    // The save comes before the SSID is changed to Unsaved, so the reboot must bring back
    // TALVORIN-Office. Since join 1 was saved too, the module joins by itself while starting, and
    // the join text stands between the MAC address and "*READY*".
    const std::vector<Step> script = {
        {"set ftp addr 10.0.0.7\r", "AOK\r\n<4.41>"},
        {"set ftp addr ten\r", "ERR: Bad Addr\r\n<4.41>"},
        {"set ftp remote 2121\r", "AOK\r\n<4.41>"},
        {"set ftp user tech\r", "AOK\r\n<4.41>"},
        {"set ftp pass s3cret\r", "AOK\r\n<4.41>"},
        {"set ftp dir fw\r", "AOK\r\n<4.41>"},
        {"set ftp filename new.img\r", "AOK\r\n<4.41>"},
        {"set ftp timer 80\r", "AOK\r\n<4.41>"},
        {"get ftp\r",
         "FTP=10.0.0.7:2121\r\nFile=new.img\r\nUser=tech\r\nPass=s3cret\r\nDir=fw\r\n"
         "Timeout=80\r\nFTP_mode=0x0\r\n<4.41>"},
        // The module fetches the image over its network: not before it has joined one.
        {"ftp update\r", "ERR: Net IF is down\r\n<4.41>"},
        {"set wlan pass secret\r", "AOK\r\n<4.41>"},
        {"join TALVORIN-Office\r", kJoinOk + "<4.41>"},
        {"ftp update\r",
         "FTP connecting to 10.0.0.7\r\nFTP file=1:.....\r\nFTP OK.\r\nUPDATE OK\r\n<4.41>"},
        {"leave\r", "DeAuth\r\n<4.41>"},
        {"ftp update\r", "ERR: Net IF is down\r\n<4.41>"},
        {"set wlan ssid TALVORIN-Office\r", "AOK\r\n<4.41>"},
        {"set wlan pass secret\r", "AOK\r\n<4.41>"},
        {"set wlan join 1\r", "AOK\r\n<4.41>"},
        {"save\r", "Storing in config\r\n<4.41>"},
        {"set wlan ssid Unsaved\r", "AOK\r\n<4.41>"},
        {"reboot\r", "*Reboot*\r\n\r\n" + kVersion + "\r\nMAC Addr=00:06:66:71:2c:4e\r\n" +
                         kJoinOk + "*READY*"},
        {"ver\r", ""},  // command mode is gone
        {"$$$", "CMD\r\n"},
    };
    RunScript(module, script);
    EXPECT_EQ(module.Setting("wlan ssid"), "TALVORIN-Office");
    EXPECT_EQ(module.Setting("ftp addr"), "10.0.0.7");
}

TEST(ModuleEmulatorTest, KnobsShapeTheAnswers) {
    const struct {
        const char* knob;
        std::string input;
        std::string output;
    } cases[] = {
        {"type RN-174", "ver\r",
         "wifly-EZX Ver: 4.41 Build: r1057, Jan 17 2014 10:23:54 on RN-174"
         "\r\n<4.41>"},
        {"type RN-XV", "ver\r",
         "wifly-EZX Ver: 4.41 Build: r1057, Jan 17 2014 10:23:54 on RN-XV"
         "\r\n<4.41>"},
        {"type RN-131", "get ftp\r",
         "FTP=0.0.0.0:21\r\nFile=wifly-GSX.img\r\nUser=roving\r\n"
         "Pass=\r\nDir=public\r\nTimeout=40\r\nFTP_mode=0x0\r\n<4.41>"},
        {"join fail", "join Gosti\r", "Auto-Assoc Gosti chan=0 mode=NONE FAILED\r\n<4.41>"},
        {"ftp fail", "ftp update\r", "FTP connecting to 0.0.0.0\r\nFTP ERR\r\n<4.41>"},
        {"ftp timeout", "ftp update\r", "FTP connecting to 0.0.0.0\r\nFTP timeout=40\r\n<4.41>"},
        {"ftp badimage", "ftp update\r",
         "FTP connecting to 0.0.0.0\r\nFTP file=1:.....\r\nFTP OK.\r\nUPDATE FAIL=3\r\n<4.41>"},
        {"ftp hang", "ftp update\r", "FTP connecting to 0.0.0.0\r\n"},
        {"silent on", "ver\r", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.knob);
        // A new module for each case, so that no knob or setting carries over to the next one.
        ModuleEmulator module;
        Text(module.Input("$$$"));
        ASSERT_EQ(module.Knob(c.knob), "");
        // Without a network the update would end in "Net IF is down" before the ftp knob could
        // show. Gosti can be joined with no pass or key set.
        if (c.input == "ftp update\r") {
            Text(module.Input("join Gosti\r"));
        }
        EXPECT_EQ(Text(module.Input(c.input)), c.output);
    }
    // Unlike "join fail", the network is found here, but it is a WEP one and no key was set, so
    // the join breaks off at authentication.
    ModuleEmulator secured;
    Text(secured.Input("$$$"));
    EXPECT_EQ(Text(secured.Input("join Skladiste\r")),
              "Auto-Assoc Skladiste chan=1 mode=WEP SCAN OK\r\nJoining Skladiste now..\r\n"
              "Disconn from Skladiste,AUTH-ERR\r\n<4.41>");

    ModuleEmulator chunked;
    ASSERT_EQ(chunked.Knob("delay 50"), "");
    ASSERT_EQ(chunked.Knob("chunk 2 10"), "");
    const std::vector<ModuleOutput> out = chunked.Input("$$$");
    // "CMD\r\n" has 5 bytes, so chunks of 2 give "CM", "D\r" and "\n". Delays count from the input
    // and not from the previous piece: 50, then 60, then 70 ms.
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].bytes, "CM");
    EXPECT_EQ(out[0].delayMs, 50u);
    EXPECT_EQ(out[2].delayMs, 70u);
    for (const char* bad : {"style fancy", "type RN-999", "delay -1", "chunk x", "bogus"}) {
        EXPECT_NE(chunked.Knob(bad), "") << bad;
    }
}

// The device's knobs and the module's read their numbers alike, so "0x32" is 50 on both.
TEST(ModuleEmulatorTest, KnobNumbersAreDecimalOrHexOnTheDeviceAndTheModule) {
    // The max is still allowed, as 1000 of 1000 shows. An empty value means that the word must be
    // refused.
    struct Case {
        const char* word;
        uint32_t max;
        std::optional<uint32_t> value;
    };
    // A leading zero does not mean octal: "010" is 10. Hex obeys the same max, so 0x3E9, which is
    // 1001, is refused, and 4294967296 must be refused too instead of wrapping to 0.
    const std::vector<Case> cases = {
        {"50", 1000, 50},
        {"0x32", 1000, 50},
        {"0X32", 1000, 50},
        {"010", 1000, 10},
        {"1000", 1000, 1000},
        {"1001", 1000, std::nullopt},
        {"0x3E9", 1000, std::nullopt},
        {"-1", 1000, std::nullopt},
        {"+1", 1000, std::nullopt},
        {"", 1000, std::nullopt},
        {"0x", 1000, std::nullopt},
        {"5 ", 1000, std::nullopt},
        {"0x1g", 1000, std::nullopt},
        {"4294967296", UINT32_MAX, std::nullopt},
        {"0xFFFFFFFF", UINT32_MAX, UINT32_MAX},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(devsim::KnobNumber(c.word, c.max), c.value) << '"' << c.word << '"';
    }

    ModuleEmulator module;
    ASSERT_EQ(module.Knob("delay 0x32"), "");
    ASSERT_EQ(module.Knob("lag 0x64"), "");
    ASSERT_EQ(module.Knob("ftpprogress 0x1F4"), "");
    ASSERT_EQ(module.Knob("chunk 0x10 0x0A"), "");
    EXPECT_EQ(module.Knobs().delayMs, 50u);
    EXPECT_EQ(module.Knobs().lagMs, 100u);
    EXPECT_EQ(module.Knobs().ftpProgressMs, 500u);
    EXPECT_EQ(module.Knobs().chunk, 16u);
    EXPECT_EQ(module.Knobs().chunkGapMs, 10u);
    // 0x1001 is 4097, above what chunk takes. In "chunk 2 -1" only the second number is bad, which
    // tests that the first is not stored on its own.
    for (const char* bad : {"delay 0x", "chunk 0x1001", "chunk 2 -1", "lag 3600001"}) {
        EXPECT_NE(module.Knob(bad), "") << bad;
    }
    // The value is still the 0x10 set above; 2 here would mean that a refused knob had been
    // applied in part.
    EXPECT_EQ(module.Knobs().chunk, 16u) << "a refused chunk left the last one";
}

TEST(ModuleEmulatorTest, FactoryForgetsKnobsAndTheSavedConfiguration) {
    ModuleEmulator module;
    Text(module.Input("$$$"));
    Text(module.Input("set wlan key 0123456789ABCDEF0123456789\r"));
    Text(module.Input("save\r"));
    // Each knob is moved off its default first, otherwise the checks after the factory reset would
    // prove nothing.
    for (const char* knob : {"style real", "join fail", "ftpprogress 500", "reboot noready"}) {
        ASSERT_EQ(module.Knob(knob), "") << knob;
    }
    ASSERT_EQ(module.Knob("factory"), "");
    EXPECT_EQ(module.Setting("saved wlan key"), "");
    EXPECT_EQ(module.Setting("wlan key"), "");
    // The module was in command mode before, so the reset also puts it back into data mode.
    EXPECT_EQ(module.Setting("command mode"), "0");
    EXPECT_FALSE(module.Knobs().realStyle);
    EXPECT_FALSE(module.Knobs().joinFails);
    EXPECT_EQ(module.Knobs().ftpProgressMs, 0u);
    EXPECT_FALSE(module.Knobs().rebootNoReady);
    EXPECT_NE(module.Knob("factory now"), "");
}

TEST(ModuleEmulatorTest, NetworksTable) {
    std::vector<devsim::ScanNetwork> networks;
    std::string error;
    // The comment and the empty line give no network, and both line endings are accepted. The
    // first four words are channel, RSSI, security and MAC address; the rest of the line is the
    // SSID, blanks included.
    ASSERT_TRUE(
        devsim::ParseNetworks("# comment\n\n6 -50 WPA2PSK 00:11:22:33:44:55 My Home Net\r\n"
                              "1 -70 Open 00:11:22:33:44:66 x\n",
                              &networks, &error));
    ASSERT_EQ(networks.size(), 2u);
    EXPECT_EQ(networks[0].ssid, "My Home Net");
    EXPECT_EQ(networks[1].rssi, -70);
    EXPECT_FALSE(devsim::ParseNetworks("six -50 Open 00:11 x\n", &networks, &error));
    // The error names the line, counted from 1, so that a bad row can be found in a longer table.
    EXPECT_NE(error.find("line 1"), std::string::npos);
    EXPECT_FALSE(devsim::ParseNetworks("6 -50 Open 00:11\n", &networks, &error));
}

}  // namespace
