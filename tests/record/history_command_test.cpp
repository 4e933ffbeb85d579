/*
 * Runs the history command through record::RunHistory and checks its exit status and the text it
 * writes. A test first fills the database at File() through ServiceRecord, then runs the command,
 * which is handed no path and finds the same file through the environment the folder fixture sets.
 * The first fixture passes raw arguments; the one derived from it parses them itself, so that it
 * can set a terminal width before the run. Both collect output in string streams that are emptied
 * before a run, so assertions see the latest run alone. The language is a process-wide global,
 * which the language test saves and puts back.
 */
#include "record/history_command.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "record/service_record.h"
#include "record_fixture.h"

namespace {

class HistoryCommandTest : public RecordFolder {
  protected:
    // The loader flag picks the program name as well as the flag handed on: true runs as
    // quillmount, false as meshwarden. A usage error comes back through the callback, whose 2 is
    // the exit status the tests expect, and its text stays in usage until the next Run.
    int Run(std::vector<std::string> args, bool loader = true) {
        out.str("");
        err.str("");
        usage.clear();
        const auto usageError = [this](const std::string& problem) {
            usage = problem;
            return 2;
        };
        return record::RunHistory({loader ? "quillmount" : "meshwarden", loader, usageError}, args,
                                  out, err);
    }
    // Two stores by quillmount-cli and one newer WiFi row by meshwarden-cli, so a listing for one
    // program has to leave the other's rows out. The ASSERT inside ends Fill itself, not the test
    // that called it.
    void Fill() {
        record::Failure failure;
        auto db = record::ServiceRecord::Open(File(), true, failure);
        ASSERT_TRUE(db);
        const std::time_t now = std::time(nullptr);
        char soon[32];
        // The spare hour keeps the whole-day count at 10 while the test runs. A few seconds later
        // the rest is still over 10 * 86400 = 864000 seconds; without the hour it would fall just
        // below, and the count would be 9.
        const std::time_t tenDays = now + 10 * 86400 + 3600;
        std::tm t{};
        // UTC, because the format below ends in a literal Z; local time would move the end by the
        // zone's offset.
        gmtime_r(&tenDays, &t);
        std::strftime(soon, sizeof(soon), "%Y-%m-%dT%H:%M:%SZ", &t);
        db->Add(StoreRow("2026-01-01T00:00:00Z", "FAR", "2099-01-01T00:00:00Z"));
        db->Add(StoreRow("2026-02-01T00:00:00Z", "SOON", soon));
        record::ServiceRow wifi;
        wifi.time = "2026-03-01T00:00:00Z";
        wifi.program = "meshwarden-cli";
        wifi.operation = record::kOperationWifiSave;
        wifi.outcome = record::kOutcomeOk;
        // A comma and quotes in one name: the comma makes the CSV cell need quoting, the quotes
        // make it need doubling as well.
        wifi.ssid = "Kavana, \"Most\"";
        db->Add(wifi);
    }
    std::ostringstream out;
    std::ostringstream err;
    std::string usage;  // the problem handed to the program's usage error
};

TEST_F(HistoryCommandTest, ListsTheProgramsRowsNewestFirstInEachFormat) {
    Fill();
    ASSERT_EQ(Run({"--json"}), 0);
    const auto j = nlohmann::json::parse(out.str());
    // Two and not three: the WiFi row is the newest of all, but it belongs to the other program.
    ASSERT_EQ(j["rows"].size(), 2u);
    EXPECT_EQ(j["rows"][0]["device"]["serial"], "SOON");
    EXPECT_EQ(j["rows"][1]["device"]["serial"], "FAR");

    // Run as meshwarden, so the WiFi row is the one data line under the header.
    ASSERT_EQ(Run({"--csv"}, false), 0);
    std::istringstream lines(out.str());
    std::string header, row, extra;
    std::getline(lines, header);
    std::getline(lines, row);
    // A failed third read proves that nothing follows the header and the one row.
    EXPECT_FALSE(std::getline(lines, extra));
    EXPECT_EQ(header.rfind("id,time,program,", 0), 0u) << header;
    // Inside a quoted cell a quote is written twice, so Kavana, "Most" becomes "Kavana, ""Most""".
    // The commas searched for on both sides show that the cell starts and ends there.
    EXPECT_NE(row.find(",\"Kavana, \"\"Most\"\"\","), std::string::npos) << row;

    // No format option here: this is the plain table, filtered by the device's serial.
    ASSERT_EQ(Run({"--device", "FAR"}), 0);
    EXPECT_NE(out.str().find("FAR"), std::string::npos);
    EXPECT_EQ(out.str().find("SOON"), std::string::npos);
}

// SSIDs come from the air: a cell a spreadsheet would run as a formula is kept as text.
TEST_F(HistoryCommandTest, CsvCellsThatLookLikeFormulasStayText) {
    // The SSID as recorded and the cell expected for it. The first needs both treatments, an
    // apostrophe in front and CSV quoting for its commas and quotes. The last has its equals sign
    // in the middle and stays as it is: the leading character decides.
    const struct {
        const char* ssid;
        const char* cell;
    } cases[] = {
        {"=HYPERLINK(\"http://x\",\"y\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\""},
        {"+Guest", "'+Guest"},
        {"-Guest", "'-Guest"},
        {"@home", "'@home"},
        {"\tTab", "'\tTab"},
        {"Kavana=Most", "Kavana=Most"},
    };
    record::Failure failure;
    auto db = record::ServiceRecord::Open(File(), true, failure);
    ASSERT_TRUE(db);
    int day = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ssid);
        record::ServiceRow wifi;
        // The cases share one database, so the rising date puts the current case's row right under
        // the header. The day is a single digit after a fixed 0, which is good for up to nine
        // cases; a tenth would give 2026-03-010.
        wifi.time = "2026-03-0" + std::to_string(++day) + "T00:00:00Z";  // each the newest
        wifi.program = "meshwarden-cli";
        wifi.operation = record::kOperationWifiSave;
        wifi.outcome = record::kOutcomeOk;
        wifi.ssid = c.ssid;
        db->Add(wifi);
        ASSERT_EQ(Run({"--csv"}, false), 0);
        std::istringstream lines(out.str());
        std::string header, newest;
        std::getline(lines, header);
        std::getline(lines, newest);
        // Searching with the commas on both sides matches the whole cell. A needless apostrophe
        // before Kavana=Most would make the search fail, where a search for the bare text would
        // still succeed.
        EXPECT_NE(newest.find("," + std::string(c.cell) + ","), std::string::npos) << newest;
    }
}

// Of Fill's stores, SOON ends in ten days and an hour and FAR in 2099, so a window of 30 days
// holds one of them and a window of 5 holds none.
TEST_F(HistoryCommandTest, ExpiringFindsTheStoreThatEndsInTenDays) {
    Fill();
    ASSERT_EQ(Run({"--expiring", "30", "--json"}), 0);
    const auto j = nlohmann::json::parse(out.str());
    ASSERT_EQ(j["rows"].size(), 1u);
    EXPECT_EQ(j["rows"][0]["device"]["serial"], "SOON");
    EXPECT_EQ(j["rows"][0]["days_left"], 10);
    // An empty result is still status 0 with a rows array, so a script can tell it from a failure.
    ASSERT_EQ(Run({"--expiring", "5", "--json"}), 0);
    EXPECT_TRUE(nlohmann::json::parse(out.str())["rows"].empty());
}

// Three outcomes: 0 when the record was read, even if no row matched or no file exists yet, 2 for
// wrong arguments, 1 for a file that cannot be read.
TEST_F(HistoryCommandTest, ExitStatusSaysWhetherTheRecordCouldBeRead) {
    EXPECT_EQ(Run({}), 0);  // nothing recorded yet
    Fill();
    EXPECT_EQ(Run({"--oib", "00000000000"}), 0);
    struct Usage {
        std::vector<std::string> args;
        bool loader;
    };
    // A date that is none, a negative count, an option of the other program, an option without its
    // value, and an unknown option.
    const Usage wrong[] = {
        {{"--since", "last week"}, true},
        {{"--expiring", "-3"}, true},
        {{"--expiring", "30"}, false},  // the WiFi side has no certificates
        {{"--oib"}, true},
        {{"--bogus"}, true},
    };
    for (const Usage& u : wrong) {
        EXPECT_EQ(Run(u.args, u.loader), 2) << u.args[0];
        // Run empties usage first, so a case that returned 2 without passing through the callback
        // would fail here.
        EXPECT_EQ(usage.rfind("history: ", 0), 0u) << u.args[0] << ": " << usage;
    }
    std::filesystem::resize_file(File(), 0);
    // The text takes the place of the SQLite header, so the file is no database any more. The
    // temporary stream is closed at the end of the statement, which puts the bytes in the file
    // before the command reads it.
    std::ofstream(File(), std::ios::trunc) << std::string(4096, 'x');
    EXPECT_EQ(Run({}), 1);
    EXPECT_NE(err.str().find("cannot be read"), std::string::npos);
}

}  // namespace

namespace {

// Adds the terminal width to the base fixture, so that one process can test the table for a narrow
// terminal, a wide one and a pipe.
class HistoryTableTest : public HistoryCommandTest {
  protected:
    // Parses the arguments, then runs the overload that takes ready options. The width is set
    // after parsing, so the test's value holds whatever the parser left there; nullopt stands for
    // output that is no terminal. An empty text from the parser means the arguments were accepted.
    int Show(std::optional<int> width, std::vector<std::string> args = {}) {
        record::HistoryOptions options;
        const record::HistoryCommand command{"quillmount", true, [this](const std::string& p) {
                                                 usage = p;
                                                 return 2;
                                             }};
        EXPECT_EQ(record::ParseHistoryOptions(command, args, options), "");
        options.terminalWidth = width;
        out.str("");
        err.str("");
        return record::RunHistory(command, options, out, err);
    }
    // Splits at line feeds. A closing line feed gives no empty last entry, so the size is the
    // number of lines printed; a carriage return stays at the end of its line, which the CSV tests
    // have to allow for.
    static std::vector<std::string> Lines(const std::string& text) {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }
    // A store with long texts from a device at a long address, and one whose texts hold
    // terminal controls.
    void FillLong() {
        record::Failure failure;
        auto db = record::ServiceRecord::Open(File(), true, failure);
        ASSERT_TRUE(db);
        // With no serial, the Device column has to show the address instead.
        auto row = StoreRow("2026-05-01T10:00:00Z", "", "2028-05-01T10:00:00Z");
        row.deviceAddress = "usbip://127.0.0.1:3240/1-1";
        // The š takes two bytes but one column, so a width counted in bytes would differ from the
        // one on screen.
        row.client.subject = "CN=Trgovina Mješovite Robe Jadranska Obala d.o.o., O=Trgovina, C=HR";
        row.message =
            "The device differs from the files (client certificate, client key): "
            "store again.";
        db->Add(row);
        // ESC ] 0 ; up to BEL sets a terminal's window title, and the ESC [31m below turns text
        // red. Printed raw, both would act on the terminal instead of being read.
        auto odd = StoreRow("2026-06-01T10:00:00Z", "DEV\x1B]0;owned\x07", "2028-05-01T10:00:00Z");
        odd.message = "\x1B[31mred\x1B[0m";
        db->Add(odd);
    }
};

// The columns a technician reads a row by stay whole at any width; nothing wraps.
TEST_F(HistoryTableTest, FitsTheTerminalAndKeepsTheKeyColumnsWhole) {
    FillLong();
    // 80 columns are too few for the long texts, 200 are enough.
    for (const int width : {80, 200}) {
        SCOPED_TRACE(width);
        ASSERT_EQ(Show(width), 0);
        const auto lines = Lines(out.str());
        // The header and two rows; a fourth line would mean that a row had wrapped.
        ASSERT_EQ(lines.size(), 3u) << out.str();
        for (const std::string& line : lines) {
            // Measured in columns, not bytes: both the š and the … of a cut text are longer in
            // bytes than on screen.
            EXPECT_LE(record::DisplayWidth(line), width) << line;
        }
        EXPECT_EQ(lines[0].rfind("Time (UTC)", 0), 0u) << lines[0];
        // The two spaces are the gap between columns. What and Message are looked for by their
        // first three letters, so the check also holds where a narrow column cuts its header.
        for (const char* header : {"Operation  ", "Outcome  ", "Device  ", "  Wha", "  Mes"}) {
            EXPECT_NE(lines[0].find(header), std::string::npos) << header << "\n" << out.str();
        }
        EXPECT_EQ(lines[2].rfind("2026-05-01T10:00:00Z", 0), 0u);
        for (const char* whole : {"  store  ", "  ok  ", "usbip://127.0.0.1:3240/1-1"}) {
            EXPECT_NE(lines[2].find(whole), std::string::npos) << whole << " in " << lines[2];
        }
        // The device's controls are shown, never sent.
        EXPECT_EQ(out.str().find('\x1B'), std::string::npos);
        // A control byte comes out as four printable characters, a backslash, an x and two hex
        // digits.
        EXPECT_NE(lines[1].find("DEV\\x1B]0;owned\\x07"), std::string::npos) << lines[1];
    }
    ASSERT_EQ(Show(80), 0);
    EXPECT_NE(Lines(out.str())[2].find("\xE2\x80\xA6"), std::string::npos);  // cut with "…"
    ASSERT_EQ(Show(200), 0);
    EXPECT_NE(out.str().find("store again."), std::string::npos);  // room enough: whole
    // With --wide the same 80 columns no longer cut anything, and the subject is followed by its
    // end date.
    ASSERT_EQ(Show(80, {"--wide"}), 0);
    EXPECT_NE(out.str().find("store again."), std::string::npos);
    EXPECT_NE(out.str().find("Jadranska Obala d.o.o., O=Trgovina, C=HR until 2028"),
              std::string::npos);
}

// Without a width there is no padding and no cutting: the fields are joined by single tabs, so
// that another program can split them.
TEST_F(HistoryTableTest, APipeGetsWholeRowsSeparatedByTabs) {
    FillLong();
    ASSERT_EQ(Show(std::nullopt), 0);
    const auto lines = Lines(out.str());
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Time (UTC)\tProgram\tUser\tOperation\tOutcome\tDevice\tWhat\tMessage");
    // What is put together from three fields of the row, the OIB, the client's subject and its
    // end, and is given here in full.
    EXPECT_EQ(lines[2],
              "2026-05-01T10:00:00Z\tquillmount-cli\ttech\tstore\tok\tusbip://127.0.0.1:3240/1-1\t"
              "OIB 12345678903, CN=Trgovina Mješovite Robe Jadranska Obala d.o.o., O=Trgovina, "
              "C=HR until 2028-05-01T10:00:00Z\tThe device differs from the files (client "
              "certificate, client key): store again.");
    // Controls are written out for a pipe too. The tab in front shows that the message starts
    // right there.
    EXPECT_NE(lines[1].find("\t\\x1B[31mred\\x1B[0m"), std::string::npos) << lines[1];
}

TEST_F(HistoryTableTest, HeaderAndNothingFoundFollowTheLanguage) {
    struct Case {
        uint16_t language;
        const char* firstHeader;
        const char* daysHeader;
        const char* none;
    };
    const Case cases[] = {
        {shell::kLanguageEnglish, "Time (UTC)", "Days left", "No rows match."},
        {shell::kLanguageCroatian, "Vrijeme (UTC)", "Preostalo dana", "Nijedan zapis ne odgovara."},
    };
    Fill();
    // The language is a global of the process, so tests that run later would otherwise inherit the
    // last case's.
    const uint16_t before = g_wLanguage;
    for (const Case& c : cases) {
        const std::string language = c.language == shell::kLanguageCroatian ? "hr" : "en";
        for (const std::optional<int> width : {std::optional<int>(80), std::optional<int>()}) {
            // The pass before left the case's own language here. Without going back, --language
            // could be ignored and the text would still come out right.
            g_wLanguage = before;
            ASSERT_EQ(Show(width, {"--expiring", "5", "--language", language}), 0);
            // With no match there is the sentence alone, without a header, on a terminal and in a
            // pipe alike.
            EXPECT_EQ(out.str(), std::string(c.none) + "\n");
            // The same language now comes from the global, with no option given.
            g_wLanguage = c.language;
            ASSERT_EQ(Show(width, {"--expiring", "30"}), 0);
            const auto lines = Lines(out.str());
            ASSERT_EQ(lines.size(), 2u) << out.str();
            EXPECT_EQ(lines[0].rfind(c.firstHeader, 0), 0u) << lines[0];
            EXPECT_NE(lines[0].find(c.daysHeader), std::string::npos) << lines[0];
            // A terminal pads the column with spaces, a pipe sets it between tabs; the ten days
            // are those of Fill's SOON row.
            EXPECT_NE(lines[1].find(width ? "  10  " : "\t10\t"), std::string::npos) << lines[1];
        }
    }
    g_wLanguage = before;
}

// A device's check record with 0xFF in it: JSON keeps the text, never aborts, and gives the
// raw bytes beside it; the next run reads the same record again.
TEST_F(HistoryTableTest, JsonAndCsvNeverFailOnBytesThatAreNotUtf8) {
    record::Failure failure;
    auto db = record::ServiceRecord::Open(File(), true, failure);
    ASSERT_TRUE(db);
    auto row = StoreRow("2026-05-01T10:00:00Z", "A", "2028-05-01T10:00:00Z");
    row.operation = record::kOperationVerify;
    // Neither 0xFF nor 0xFE can occur in UTF-8, so both are invalid wherever they stand.
    row.checkClient = "12345678903,\xFF\xFE";
    db->Add(row);
    // The second run has to give the same result, so the first cannot have changed the row or left
    // it unreadable.
    for (int run = 0; run < 2; ++run) {
        ASSERT_EQ(Show(std::nullopt, {"--json"}), 0);
        const auto j = nlohmann::json::parse(out.str());
        ASSERT_EQ(j["rows"].size(), 1u);
        // One replacement character, EF BF BD, for each of the two bad bytes.
        EXPECT_EQ(j["rows"][0]["check_records"]["client"], "12345678903,\xEF\xBF\xBD\xEF\xBF\xBD");
        // The field's 14 bytes in hex: eleven digits as 31 to 33, the comma as 2c, then ff and fe.
        EXPECT_EQ(j["rows"][0]["check_records"]["client_bytes"], "31323334353637383930332cfffe");
        // The key's record is k-A, which is valid UTF-8, so no raw form is added for it.
        EXPECT_FALSE(j["rows"][0]["check_records"].contains("key_bytes"));
    }
    ASSERT_EQ(Show(std::nullopt, {"--json-lines"}), 0);
    const auto lines = Lines(out.str());
    ASSERT_EQ(lines.size(), 1u);
    // In this format a line is the row's object itself, without the rows array around it.
    EXPECT_EQ(nlohmann::json::parse(lines[0])["device"]["serial"], "A");
    ASSERT_EQ(Show(std::nullopt, {"--csv"}), 0);
    // Quoted because of the comma in the text; the bad bytes are replaced as in the JSON.
    EXPECT_NE(out.str().find(",\"12345678903,\xEF\xBF\xBD\xEF\xBF\xBD\","), std::string::npos);
}

// A number is no formula: an ended certificate's negative days stay a number in the CSV.
TEST_F(HistoryTableTest, CsvKeepsNegativeDaysANumber) {
    record::Failure failure;
    auto db = record::ServiceRecord::Open(File(), true, failure);
    ASSERT_TRUE(db);
    db->Add(StoreRow("2020-01-01T00:00:00Z", "OLD", "2020-02-01T00:00:00Z"));
    // Its end is no date, so no days can be counted and the expiring list leaves the row out. The
    // header and OLD make the two lines expected below.
    db->Add(StoreRow("2020-01-02T00:00:00Z", "NEG", "-1"));  // a text that is no number
    ASSERT_EQ(Show(std::nullopt, {"--expiring", "30", "--csv"}), 0);
    const auto lines = Lines(out.str());
    ASSERT_EQ(lines.size(), 2u) << out.str();
    // days_left is the last column. CSV lines end in CR LF, and Lines takes off the LF alone.
    EXPECT_NE(lines[0].find(",days_left\r"), std::string::npos) << lines[0];
    const std::string last = lines[1].substr(lines[1].rfind(',') + 1);
    // Had the number been guarded as a text, its first character would be an apostrophe.
    EXPECT_EQ(last.substr(0, 1), "-") << lines[1];
    EXPECT_NE(last.find_first_of("0123456789"), std::string::npos);
    db->Add(StoreRow("2020-01-03T00:00:00Z", "X", "2099-01-01T00:00:00Z"));
    ASSERT_EQ(Show(std::nullopt, {"--csv", "--device", "NEG"}), 0);
    // In the plain listing the same -1 is the text of the end date, so it gets the apostrophe that
    // the day count did not.
    EXPECT_NE(out.str().find(",'-1,"), std::string::npos);  // a text still guarded
}

}  // namespace
