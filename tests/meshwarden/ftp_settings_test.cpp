#include "meshwarden/cli/update_command.h"
#include "meshwarden/update/field_filter.h"
#include "meshwarden/update/firmware_label.h"
#include "meshwarden/update/ftp_parameters.h"
#include "meshwarden/update/ftp_reply.h"
#include "meshwarden/update/ftp_server.h"
#include "meshwarden/update/inet_addr.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace meshwarden;

// Stands in for the panel and keeps the last text set for each control. A control missing from the
// map was never written, which is how the tests tell an untouched field from one set to some text.
class RecordingFields : public FtpFields {
  public:
    void SetFieldText(int controlId, std::u16string_view text) override {
        // Copied because a string_view owns no storage and the text may be gone once the call
        // returns.
        fields[controlId] = std::u16string(text);
    }
    void SetTimeout(int seconds) override { timeout = seconds; }

    std::map<int, std::u16string> fields;
    // Lies outside the 5 to 50 seconds a timeout can have, so it can only mean that SetTimeout was
    // not called.
    int timeout = -1;
};

struct ReplyCase {
    const char* name;
    std::string reply;
    FtpSettings expected;
    std::map<int, std::u16string> fields;
    int timeout;  // -1: trackbar not touched
};

}  // namespace

namespace meshwarden {

void PrintTo(const TestedCommand& c, std::ostream* os) {
    *os << testing::PrintToString(c.command) << " test " << int(c.test);
}

}  // namespace meshwarden

namespace {

// GoogleTest finds this by the argument's namespace and prints the short name where it would
// otherwise dump the object's bytes.
void PrintTo(const ReplyCase& c, std::ostream* os) {
    *os << c.name;
}

// Timer is in seconds, not in the module's unit. File comes before dir here, but FtpTarget takes
// dir before file; both are u16 strings, so a swap would compile.
FtpSettings Settings(std::u16string addr, int port, int timer, std::u16string user = {},
                     std::u16string pass = {}, std::u16string file = {}, std::u16string dir = {}) {
    FtpSettings s;
    s.strAddr = std::move(addr);
    s.nPort = port;
    s.nTimer = timer;
    s.strUser = std::move(user);
    s.strPass = std::move(pass);
    s.strFile = std::move(file);
    s.strDir = std::move(dir);
    return s;
}

class FtpReplyTest : public testing::TestWithParam<ReplyCase> {};

TEST_P(FtpReplyTest, FillsSettingsAndPanel) {
    const ReplyCase& c = GetParam();
    FtpSettings settings;
    RecordingFields panel;
    // The settings start from their defaults, so a key that is absent from the reply must leave
    // port 21 and 25 seconds in place.
    ApplyFtpSettingsReply(c.reply, settings, &panel);
    EXPECT_EQ(settings.strAddr, c.expected.strAddr);
    EXPECT_EQ(settings.nPort, c.expected.nPort);
    EXPECT_EQ(settings.nTimer, c.expected.nTimer);
    EXPECT_EQ(settings.strUser, c.expected.strUser);
    EXPECT_EQ(settings.strPass, c.expected.strPass);
    EXPECT_EQ(settings.strFile, c.expected.strFile);
    EXPECT_EQ(settings.strDir, c.expected.strDir);
    // Comparing whole maps also fails when a control was written that the case does not list.
    EXPECT_EQ(panel.fields, c.fields);
    EXPECT_EQ(panel.timeout, c.timeout);

    // Without a panel the settings come out the same.
    FtpSettings alone;
    ApplyFtpSettingsReply(c.reply, alone, nullptr);
    EXPECT_EQ(alone.strAddr, settings.strAddr);
    EXPECT_EQ(alone.nPort, settings.nPort);
    EXPECT_EQ(alone.nTimer, settings.nTimer);
}

// Keys match in any letter case. A timer is divided by 8 and held within 5 to 50: 40 gives 5, 200
// gives 25, 16 gives 2 and is raised to 5, 1000 gives 125 and is cut to 50. A port outside 1 to
// 65535 becomes 21, and the panel shows that corrected port, not the one received. A value ends at
// its first blank, so "x y" is stored as x. Lines with an unknown key, no equals sign or no value
// change neither settings nor panel.
INSTANTIATE_TEST_SUITE_P(
    Lines, FtpReplyTest,
    testing::Values(
        ReplyCase{
            "FactoryReply",
            "FTP=208.109.78.34:21\r\nFile=wifly-EZX.img\r\nUser=roving\r\nPass=Pass123\r\n"
            "Dir=public\r\nTimeout=40\r\nFTP_mode=0x0\r\n<4.41>",
            Settings(u"208.109.78.34", 21, 5, u"roving", u"Pass123", u"wifly-EZX.img", u"public"),
            {{kIdFtpHost, u"208.109.78.34:21"},
             {kIdFtpFile, u"wifly-EZX.img"},
             {kIdFtpUser, u"roving"},
             {kIdFtpPass, u"Pass123"},
             {kIdFtpDir, u"public"}},
            5},
        ReplyCase{"Timeout200", "Timeout=200\r\n", Settings(u"", 21, 25), {}, 25},
        ReplyCase{"Timeout16", "timeout=16\r\n", Settings(u"", 21, 5), {}, 5},
        ReplyCase{"Timeout1000", "TIMEOUT=1000\r\n", Settings(u"", 21, 50), {}, 50},
        ReplyCase{"Port0",
                  "FTP=10.0.0.1:0\r\n",
                  Settings(u"10.0.0.1", 21, 25),
                  {{kIdFtpHost, u"10.0.0.1:21"}},
                  -1},
        ReplyCase{"Port70000",
                  "FTP=10.0.0.1:70000\r\n",
                  Settings(u"10.0.0.1", 21, 25),
                  {{kIdFtpHost, u"10.0.0.1:21"}},
                  -1},
        ReplyCase{"Port2121",
                  "ftp=10.0.0.1:2121\r\n",
                  Settings(u"10.0.0.1", 2121, 25),
                  {{kIdFtpHost, u"10.0.0.1:2121"}},
                  -1},
        ReplyCase{"AddressWithoutPortKeepsPort",
                  "FTP=10.0.0.1:\r\n",
                  Settings(u"10.0.0.1", 21, 25),
                  {{kIdFtpHost, u"10.0.0.1:21"}},
                  -1},
        ReplyCase{"EmptyAddress",
                  "FTP=:\r\n",
                  Settings(u"0.0.0.0", 21, 25),
                  {{kIdFtpHost, u"0.0.0.0:21"}},
                  -1},
        ReplyCase{"MissingKeysAndValues",
                  "User=\r\nPass\r\nGarbage line\r\nFTP_mode=0x0\r\nDir=x y\r\n",
                  Settings(u"", 21, 25, u"", u"", u"", u"x"),
                  {{kIdFtpDir, u"x"}},
                  -1},
        ReplyCase{"Empty", "", Settings(u"", 21, 25), {}, -1}));

TEST(FtpPortAndTimeout, AtoiRules) {
    struct Case {
        std::string text;
        int port;
        int timeout;
    };
    // Digits are read up to the first other character, so "2121abc" is port 2121, and as a timer
    // 2121 / 8 = 265 is cut to 50. Text without a number counts as 0, giving port 21 and the
    // lowest timeout. The twenty-digit number is beyond int and must act as too large, not as
    // negative: the port falls back to 21 but the timeout goes to 50.
    const Case cases[] = {{"21", 21, 5},         {"0", 21, 5},
                          {"65535", 65535, 50},  {"65536", 21, 50},
                          {"2121abc", 2121, 50}, {"", 21, 5},
                          {" 40", 40, 5},        {"-8", 21, 5},
                          {"abc", 21, 5},        {"99999999999999999999", 21, 50}};
    for (const Case& c : cases) {
        EXPECT_EQ(FtpPortOf(c.text), c.port) << c.text;
        EXPECT_EQ(FtpTimeoutFromTimer(c.text), c.timeout) << c.text;
    }
}

TEST(InetAddrTest, FormsOfInetAddr) {
    struct Case {
        std::string text;
        uint32_t hostOrder;  // kInaddrNone: refused
    };
    // A part starting with 0x is hexadecimal and one starting with 0 is octal, so 017 is 15 and 08
    // is refused. With fewer than four parts the last one fills the remaining bytes: in 10.1.2 the
    // 2 takes two bytes, giving 0x0A010002. A single number is the whole address and must fit in
    // 32 bits.
    const Case cases[] = {
        {"192.168.1.10", 0xC0A8010A}, {"0x7f.1", 0x7F000001},     {"10.1.2", 0x0A010002},
        {"017.0.0.1", 0x0F000001},    {"3232235786", 0xC0A8010A}, {"0", 0},
        {"256.1.1.1", kInaddrNone},   {"1.2.3.4.5", kInaddrNone}, {"1.2.3.", kInaddrNone},
        {"1..3.4", kInaddrNone},      {"08.1.1.1", kInaddrNone},  {"ftp.example.com", kInaddrNone},
        {"1.2.3.4 x", kInaddrNone},   {"", kInaddrNone},          {"4294967296", kInaddrNone},
    };
    for (const Case& c : cases) {
        const uint32_t net = InetAddr(c.text);
        const uint32_t host = net == kInaddrNone ? kInaddrNone
                                                 : ((net & 0xFF) << 24) | ((net & 0xFF00) << 8) |
                                                       ((net >> 8) & 0xFF00) | (net >> 24);
        EXPECT_EQ(host, c.hostOrder) << c.text;
    }
}

TEST(FtpServerTest, AddressAndPort) {
    struct Case {
        std::string field;
        bool ok;
        std::string address;
        int port;
    };
    const Case cases[] = {
        {"192.168.1.10:2121", true, "192.168.1.10", 2121},
        {"192.168.1.10", true, "192.168.1.10", 21},
        {"192.168.1.10:0", true, "192.168.1.10", 21},
        {"192.168.1.10:70000", true, "192.168.1.10", 21},
        {"0.0.0.0:21", true, "0.0.0.0", 21},
        {"", true, "0.0.0.0", 21},
        {":2121", true, "0.0.0.0", 2121},
        {"ftp.example.com:21", false, "", 0},
        {"255.255.255.255", false, "", 0},
        {"0", false, "", 0},
        {"0.0.0.00", false, "", 0},
    };
    for (const Case& c : cases) {
        std::string address;
        int port = -1;
        ASSERT_EQ(ParseFtpServer(c.field, address, port), c.ok) << c.field;
        // A refused field promises nothing about the outputs, so the address and port in those
        // rows are not compared.
        if (c.ok) {
            EXPECT_EQ(address, c.address) << c.field;
            EXPECT_EQ(port, c.port) << c.field;
        }
    }
}

// A "set" command passes on "AOK".
TestedCommand Set(std::string command) {
    return {std::move(command), ReplyTest::Aok};
}

TEST(FtpParameterCommandsTest, OnlyWhatDiffers) {
    const FtpSettings module =
        Settings(u"10.0.0.1", 21, 25, u"roving", u"secret", u"wifly-EZX.img", u"public");
    FtpTarget same{"10.0.0.1", 21, u"roving", u"secret", u"public", u"wifly-EZX.img", 25};
    struct Case {
        const char* name;
        FtpTarget target;
        std::vector<TestedCommand> commands;
    };
    FtpTarget all{"192.168.1.2", 2121, u" anon\t", u"pw", u"dir", u"wifly-GSX.img", 5};
    FtpTarget empties = same;
    empties.user = u" ";
    empties.pass.clear();
    empties.dir.clear();
    empties.file = u"\r\n";
    FtpTarget caseOnly = same;
    caseOnly.user = u"Roving";
    FtpTarget blanks = same;
    blanks.user = u"ftp user";
    blanks.pass = u"hunter2 topsecret";
    blanks.dir = u"fw images";
    blanks.file = u"wifly EZX.img";
    FtpTarget injected = same;
    injected.dir = u"fw\rset ftp addr 6.6.6.6";
    const TestedCommand save{"save\r", ReplyTest::NoError};
    const Case cases[] = {
        {"AllEqual", same, {save}},
        {"AllDiffer",
         all,
         {Set("set ftp addr 192.168.1.2\r"), Set("set ftp remote 2121\r"),
          Set("set ftp user anon\r"), Set("set ftp pass pw\r"), Set("set ftp dir dir\r"),
          Set("set ftp filename wifly-GSX.img\r"), Set("set ftp timer 40\r"), save}},
        {"EmptyFieldsSendNothing", empties, {save}},
        {"CaseSensitive", caseOnly, {Set("set ftp user Roving\r"), save}},
        // The module splits at blanks ("ERR: 2-Many Args") and reads "$" as one.
        {"BlanksAsDollars",
         blanks,
         {Set("set ftp user ftp$user\r"), Set("set ftp pass hunter2$topsecret\r"),
          Set("set ftp dir fw$images\r"), Set("set ftp filename wifly$EZX.img\r"), save}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FtpParameterCommands(c.target, module), c.commands) << c.name;
    }
    // A value with a control byte would end its command early and start another.
    EXPECT_EQ(FtpParameterCommands(injected, module), std::nullopt);
}

TEST(FtpFieldFilterTest, HostAndUser) {
    struct Case {
        std::u16string text;
        char16_t separator;
        std::u16string kept;
    };
    // Blanks are dropped everywhere. Once the separator has been seen only digits are kept, so
    // ":2a1" becomes ":21" and the second colon in "host:2:1" goes. A separator of 0 means there
    // is no such part, and a colon is then an ordinary character.
    const Case cases[] = {
        {u"10.0.0.1:21", u':', u"10.0.0.1:21"},
        {u"10.0 .0.1", u':', u"10.0.0.1"},
        {u"10.0.0.1:2a1", u':', u"10.0.0.1:21"},
        {u"host:2:1", u':', u"host:21"},
        {u"ftp.example.com", u':', u"ftp.example.com"},
        {u"ro ving", 0, u"roving"},
        {u"a:b c", 0, u"a:bc"},
        {u"", u':', u""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FilterFieldText(c.text, c.separator), c.kept);
    }
}

TEST(FtpTextsTest, DetailAndLabel) {
    // Line ends become single newlines, empty lines vanish and the blank after the prompt is
    // trimmed.
    EXPECT_EQ(ReplyDetail("\r\nFTP connecting\r\n\r\nFTP ERR\r\n<4.41> "),
              u"FTP connecting\nFTP ERR\n<4.41>");
    EXPECT_EQ(ReplyDetail(" \r\n"), u"");
    EXPECT_EQ(FirmwareLabelText("<4.41>"), u"Firmware :   4.41");
    // With nothing between the brackets the label is empty, not the bare "Firmware" prefix.
    EXPECT_EQ(FirmwareLabelText("<>"), u"");
}

TEST(UpdateOptionsTest, Usage) {
    struct Case {
        std::vector<std::string> args;
        bool ok;
        std::string errorPart;
    };
    const Case cases[] = {
        {{"--ssid", "net", "--profile", "custom", "--host", "10.0.0.1:2121", "--user", "u",
          "--file", "f.img", "--dir", "d", "--timeout", "30", "--ftp-password-stdin"},
         true,
         ""},
        {{"--ssid=my net", "--timeout=5"}, true, ""},
        {{"--profile", "default"}, false, "update needs --ssid"},
        {{"--ssid", "net", "--profile", "other"}, false, "default or custom"},
        {{"--ssid", "net", "--timeout", "4"}, false, "5 to 50"},
        {{"--ssid", "net", "--timeout", "2x"}, false, "5 to 50"},
        {{"--ssid", "net", "--passphrase", "secret"}, false, "not taken from the command line"},
        {{"--ssid", "net", "--ftp-password=secret"}, false, "not taken from the command line"},
        {{"--ssid", "net", "--bogus", "1"}, false, "unknown option '--bogus'"},
        {{"--ssid", " net "}, true, ""},
        {{"--ssid", "net", "--json"}, false, "unknown option '--json'"},
        {{"--ssid"}, false, "needs a value"},
        // The module is given the address as it stands: no names, no port it would not use.
        {{"--ssid", "net", "--host", "10.0.0.1:99999"}, false, "from 1 to 65535"},
        {{"--ssid", "net", "--host", "10.0.0.1:0"}, false, "from 1 to 65535"},
        {{"--ssid", "net", "--host", "10.0.0.1:"}, false, "from 1 to 65535"},
        {{"--ssid", "net", "--host", "10.0.0.1:21x"}, false, "from 1 to 65535"},
        {{"--ssid", "net", "--host", "ftp.example.com"}, false, "IPv4 address"},
        {{"--ssid", "net", "--host", "ftp.example.com:21"}, false, "IPv4 address"},
        {{"--ssid", "net", "--host", "10.0.0"}, false, "IPv4 address"},
        {{"--ssid", "net", "--host", "10.0.0.256"}, false, "IPv4 address"},
        {{"--ssid", "net", "--host", "10.0.0.1.5"}, false, "IPv4 address"},
        {{"--ssid", "net", "--host", "010.0.0.1"}, false, "IPv4 address"},
        {{"--ssid", "net", "--host", "0x0a.0.0.1"}, false, "IPv4 address"},
        {{"--ssid", "net", "--host", "255.255.255.255"}, false, "IPv4 address"},
        {{"--ssid", "net", "--host", "10.0 .0.1"}, false, "IPv4 address"},
        {{"--ssid", "net", "--host", ""}, false, "IPv4 address"},
        {{"--ssid", "net", "--host", "0.0.0.0:21"}, true, ""},
    };
    for (const Case& c : cases) {
        UpdateOptions options;
        std::string error;
        EXPECT_EQ(ParseUpdateOptions(c.args, options, error), c.ok) << c.args[0];
        EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
        if (c.ok && c.args.size() > 4) {
            EXPECT_EQ(options.ssid, "net");
            EXPECT_EQ(options.profile, "custom");
            EXPECT_EQ(options.host, "10.0.0.1:2121");
            EXPECT_EQ(options.timeout, 30);
            EXPECT_TRUE(options.ftpPasswordFromStdin);
        }
    }
    // Blanks around the address go.
    UpdateOptions options;
    std::string error;
    ASSERT_TRUE(
        ParseUpdateOptions({"--ssid", "net", "--host", " \t192.168.1.20:2121 "}, options, error))
        << error;
    EXPECT_EQ(options.host, "192.168.1.20:2121");
}

}  // namespace
