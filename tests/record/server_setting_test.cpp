// Which shared record the programs use, and how its connection string is shown.

#include "record/shared/server_setting.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "record_fixture.h"

namespace {

using record::shared::CheckConnectionString;
using record::shared::RecordServer;
using record::shared::RecordServerOf;

// RecordServerOf takes the text of the settings file and gives back the value, or an empty text
// when the key is not set where it counts.
TEST(ServerSettingTest, TheSettingIsReadAsQtWritesIt) {
    struct Case {
        const char* ini;
        const char* value;
    };
    // The key counts under [General] or before any section, not under another one or behind a
    // semicolon. The value starts after the first equals sign and may hold more of them.
    // Surrounding quotes are taken off, \" inside them becomes a plain quote, and spaces and
    // carriage returns at the ends are dropped.
    const Case cases[] = {
        {"[General]\nRecordServer=service=talvorin\n", "service=talvorin"},
        {"RecordServer=service=talvorin\n", "service=talvorin"},
        {"[General]\nRecordServer=\"host=records.example.hr dbname=talvorin\"\n",
         "host=records.example.hr dbname=talvorin"},
        {"[General]\nRecordServer=\"application_name=\\\"a b\\\"\"\n", "application_name=\"a b\""},
        {"[Other]\nRecordServer=service=elsewhere\n", ""},
        {"; RecordServer=service=commented\n", ""},
        {"[General]\r\nLang=26\r\nRecordServer = service=talvorin \r\n", "service=talvorin"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RecordServerOf(c.ini), c.value) << c.ini;
    }
}

TEST(ServerSettingTest, AConnectionStringWithAPasswordIsRefusedAndNeverShown) {
    struct Case {
        const char* text;
        bool usable;
        const char* shown;
    };
    // A string with password or sslpassword is not usable, and its shown form simply leaves that
    // keyword out. A URL is shown as the same keywords a plain string would give, so the second
    // and third cases end in the same text.
    const Case cases[] = {
        {"service=talvorin", true, "service=talvorin"},
        // In libpq's order of keywords.
        {"host=records.example.hr dbname=talvorin user=tech07 sslmode=verify-full", true,
         "user=tech07 dbname=talvorin host=records.example.hr sslmode=verify-full"},
        {"postgresql://tech07@records.example.hr/talvorin?sslmode=verify-full", true,
         "user=tech07 dbname=talvorin host=records.example.hr sslmode=verify-full"},
        {"host=h user=tech07 password=Tajna-77", false, "user=tech07 host=h"},
        {"postgresql://tech07:Tajna-77@h/talvorin", false, "user=tech07 dbname=talvorin host=h"},
        {"host=h application_name='a b'", true, "host=h application_name='a b'"},
        {"host=h sslcert=/k/c.crt sslpassword=Tajna-77", false, "host=h sslcert=/k/c.crt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto setting = CheckConnectionString(c.text);
        // A refused string still counts as configured: the caller has a problem to report, not a
        // missing setting.
        EXPECT_TRUE(setting.configured);
        EXPECT_EQ(setting.problem.empty(), c.usable) << setting.problem;
        EXPECT_EQ(setting.shown, c.shown);
        EXPECT_EQ(setting.shown.find("Tajna"), std::string::npos);
        // The problem text is shown to people as well, so it must not quote the password either.
        EXPECT_EQ(setting.problem.find("Tajna"), std::string::npos);
    }
    // The open quote runs to the end and swallows the password with it, so an error text that
    // repeated its input would give it away.
    const auto broken = CheckConnectionString("host='unterminated password=Tajna-77");
    EXPECT_NE(broken.problem, "");
    EXPECT_EQ(broken.problem.find("Tajna"), std::string::npos) << broken.problem;
}

// Moves the settings folder into the test's own folder and clears the variable, so that settings
// of the user who runs the tests play no part.
class RecordServerTest : public RecordFolder {
  protected:
    void SetUp() override {
        // The base comes first, because it creates the folder m_base names.
        RecordFolder::SetUp();
        setenv("XDG_CONFIG_HOME", (m_base / "config").c_str(), 1);
        unsetenv("TALVORIN_RECORD_SERVER");
    }
    void TearDown() override {
        unsetenv("TALVORIN_RECORD_SERVER");
        unsetenv("XDG_CONFIG_HOME");
        RecordFolder::TearDown();
    }
    void WriteConfig(const std::string& text) {
        std::filesystem::create_directories(m_base / "config" / "Talvorin");
        // The stream is a temporary and closes with the statement, so the text is in the file when
        // RecordServer reads it.
        std::ofstream(m_base / "config" / "Talvorin" / "Record.conf") << text;
    }
};

TEST_F(RecordServerTest, TheEnvironmentWinsOverTheSharedFile) {
    // Neither file nor variable yet. The steps below build on one another: first the file, then a
    // variable over it, then an empty variable.
    EXPECT_FALSE(RecordServer().configured);
    WriteConfig("[General]\nRecordServer=service=from-file\n");
    EXPECT_EQ(RecordServer().conninfo, "service=from-file");
    setenv("TALVORIN_RECORD_SERVER", "service=from-environment", 1);
    EXPECT_EQ(RecordServer().conninfo, "service=from-environment");
    // Set and empty: no server, whatever the file says.
    setenv("TALVORIN_RECORD_SERVER", "", 1);
    EXPECT_FALSE(RecordServer().configured);
    EXPECT_EQ(record::shared::RecordConfigFile(), m_base / "config" / "Talvorin" / "Record.conf");
}

TEST_F(RecordServerTest, AnOversizedFileIsRefused) {
    // A valid setting followed by 70 * 1024 = 71680 bytes of filler: the size alone is the reason
    // to refuse it.
    WriteConfig("RecordServer=service=x\n" + std::string(70 * 1024, '#'));
    const auto setting = RecordServer();
    // Reported as a configured server with a problem, so the oversized file does not pass for one
    // without a setting.
    EXPECT_TRUE(setting.configured);
    EXPECT_NE(setting.problem.find("larger than a settings file"), std::string::npos);
}

}  // namespace
