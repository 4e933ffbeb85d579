// The command table reads a line as both command lines read theirs: the forms of an option, the
// language, help and version anywhere, and one answer in the chosen language for a wrong line.
#include "shell/terminal/command_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/language.h"

namespace {

// The three commands divide the rules between them: store carries required, repeatable, excluding
// and refused options, status the two output forms, and console a single positional text. The
// messages and help texts expected further down are built from these names and words, so a change
// here has to be followed there.
shell::Program TestProgram() {
    shell::Program program;
    program.name = "demo-cli";
    program.version = "9.9";
    // Of an option's two trailing flags the first makes it required and the second lets it repeat,
    // so --oib must come exactly once while --tag may come again. The empty value name of --yes
    // makes it a switch that takes no value.
    program.commands.push_back({
        .name = "store",
        .summary = {u"stores", u"sprema"},
        .example = {u"store --oib 1", u"store --oib 1"},
        .options = {{"--oib", {u"OIB", u"OIB"}, {u"the OIB", u"OIB"}, true},
                    {"--url", {u"URL", u"URL"}, {u"the URL", u"URL"}},
                    {"--mode", {u"MODE", u"NAČIN"}, {u"the mode", u"način"}},
                    {"--tag", {u"TAG", u"OZNAKA"}, {u"a tag", u"oznaka"}, false, true},
                    {"--yes", {}, {u"yes", u"da"}}},
        .excludes = {{"--url", "--mode"}},
        .run = [](const shell::CommandLine&) { return 0; },
        .refused = {{"--password", {u"secrets are not taken here", u"tajne se ne uzimaju"}}},
    });
    // The output flags bring in --json and --csv without listing them as options. store sets no
    // outputs, so there --json is an unknown option.
    program.commands.push_back({
        .name = "status",
        .summary = {u"shows", u"prikazuje"},
        .example = {u"status", u"status"},
        .outputs = shell::kJsonOutput | shell::kCsvOutput,
        .run = [](const shell::CommandLine&) { return 0; },
    });
    // The only command with a positional: the others refuse a loose word, and this one refuses a
    // line without it.
    program.commands.push_back({
        .name = "console",
        .summary = {u"sends", u"šalje"},
        .example = {u"console ver", u"console ver"},
        .positional = {u"TEXT", u"TEKST"},
        .run = [](const shell::CommandLine&) { return 0; },
    });
    return program;
}

// The words come by value because the program name is put in front of them and argv needs pointers
// to writable characters.
shell::Reading Read(std::vector<std::string> words) {
    // Static, so that a command pointer in the Reading that leads into this program is still good
    // after the return.
    static const shell::Program program = TestProgram();
    // This has to come before the pointers are taken: inserting moves the strings, and a short
    // string keeps its characters inside the object that moves.
    words.insert(words.begin(), "demo-cli");
    std::vector<char*> argv;
    // By reference, since data() of a copy would dangle as soon as the turn ends.
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    // No null pointer follows the last word, so the count is the only end of the array. The words
    // die on return; what the tests read from the Reading afterwards has to be its own copy.
    return shell::ReadCommandLine(program, int(argv.size()), argv.data());
}

using Outcome = shell::Reading::Outcome;

TEST(CommandTable, OptionFormsAndTheirValues) {
    test_support::LanguageScope english;
    // Four spellings of one line: the value as the next word or after an equals sign, the options
    // in either order, the language before the command or at the end. All have to read the same.
    for (const auto& words :
         std::vector<std::vector<std::string>>{{"store", "--oib", "123", "--yes"},
                                               {"store", "--oib=123", "--yes"},
                                               {"--lang", "en", "store", "--yes", "--oib", "123"},
                                               {"store", "--yes", "--oib=123", "--language=en"}}) {
        const shell::Reading r = Read(words);
        // An assertion that stops here, because the command pointer is followed on the next line
        // and is null when no command was read.
        ASSERT_EQ(r.outcome, Outcome::Run) << testing::PrintToString(words) << ": " << r.text;
        EXPECT_EQ(r.command->name, "store");
        EXPECT_EQ(r.line.Value("--oib"), "123");
        EXPECT_TRUE(r.line.Has("--yes"));
        EXPECT_FALSE(r.line.Has("--url"));
    }
    // Both value forms in one line, and the values come back in the order they were given.
    const shell::Reading tags = Read({"store", "--oib", "1", "--tag", "a", "--tag=b"});
    ASSERT_EQ(tags.outcome, Outcome::Run) << tags.text;
    EXPECT_EQ(tags.line.Values("--tag"), (std::vector<std::string>{"a", "b"}));
    // The text is one word of argv even with a space in it. After console, the words "status" and
    // "help" are text to send and select neither that command nor the help.
    for (const std::string sent : {"ver 1", "status", "help"}) {
        const shell::Reading text = Read({"console", sent});
        ASSERT_EQ(text.outcome, Outcome::Run) << text.text;
        EXPECT_EQ(text.command->name, "console");
        EXPECT_EQ(text.line.Positional(), sent);
    }
}

TEST(CommandTable, HelpAndVersionAnywhere) {
    test_support::LanguageScope english;
    // Without a command the help is the program's own, which the null command pointer tells apart
    // from a command's help.
    for (const auto& words : std::vector<std::vector<std::string>>{
             {"--help"}, {"-h"}, {"--lang", "hr", "--help"}, {"--help", "--language", "hr"}}) {
        const shell::Reading r = Read(words);
        EXPECT_EQ(r.outcome, Outcome::Help) << testing::PrintToString(words);
        EXPECT_EQ(r.command, nullptr);
    }
    // The lines above chose Croatian, and the next one names no language yet expects the English
    // heading.
    test_support::ResetLanguage();
    // Searching backwards from position 0 can match only at the start, so this is a prefix check.
    EXPECT_EQ(Read({"--help"}).text.rfind("Usage:\n", 0), 0u);
    EXPECT_EQ(Read({"--lang", "hr", "--help"}).text.rfind("Uporaba:\n", 0), 0u);
    test_support::ResetLanguage();
    // A command's help: after it, before it, through "help", even with its options wrong.
    for (const auto& words : std::vector<std::vector<std::string>>{
             {"store", "--help"}, {"-h", "store"}, {"help", "store"}, {"store", "--bogus", "-h"}}) {
        const shell::Reading r = Read(words);
        ASSERT_EQ(r.outcome, Outcome::Help) << testing::PrintToString(words) << ": " << r.text;
        ASSERT_NE(r.command, nullptr);
        EXPECT_EQ(r.command->name, "store");
        // In the usage line a required option stands bare and an optional one in brackets, with
        // its value name behind it. The example gets the program name in front.
        for (const char* part : {"demo-cli store --oib OIB [--url URL]", "[--tag TAG]", "--yes ",
                                 "Example:\n  demo-cli store --oib 1\n"}) {
            EXPECT_NE(r.text.find(part), std::string::npos) << part << " not in\n" << r.text;
        }
    }
    // One bracket with a bar, because the two outputs exclude each other.
    EXPECT_NE(Read({"status", "-h"}).text.find("[--json | --csv]"), std::string::npos);
    // Version wins over a command that was named, and its text is the same in either language.
    for (const auto& words : std::vector<std::vector<std::string>>{
             {"--version"}, {"-V"}, {"status", "-V"}, {"--lang", "hr", "-V"}}) {
        const shell::Reading r = Read(words);
        EXPECT_EQ(r.outcome, Outcome::Version) << testing::PrintToString(words);
        EXPECT_EQ(r.text, "demo-cli 9.9\n");
    }
}

TEST(CommandTable, WrongLinesInBothLanguages) {
    // The expected texts are the bare message, without program name or line end. Guesses are
    // offered only for near names: "stroe" brings up store, "frobnicate" nothing.
    const struct {
        std::vector<std::string> words;
        std::string english;
        std::string croatian;
    } cases[] = {
        {{}, "a command is needed", "potrebna je naredba"},
        {{"stroe"},
         "unknown command 'stroe'; did you mean 'store'?",
         "nepoznata naredba 'stroe'; jeste li mislili 'store'?"},
        {{"frobnicate"}, "unknown command 'frobnicate'", "nepoznata naredba 'frobnicate'"},
        {{"help", "stats"},
         "unknown command 'stats'; did you mean 'status'?",
         "nepoznata naredba 'stats'; jeste li mislili 'status'?"},
        {{"store", "--oib", "1", "--yse"},
         "unknown option '--yse'; did you mean '--yes'?",
         "nepoznata opcija '--yse'; jeste li mislili '--yes'?"},
        {{"status", "--jsno=1"},
         "unknown option '--jsno'; did you mean '--json'?",
         "nepoznata opcija '--jsno'; jeste li mislili '--json'?"},
        {{"store", "--yes"}, "store needs --oib", "store traži --oib"},
        {{"store", "--oib"}, "--oib needs a value (OIB)", "--oib traži vrijednost (OIB)"},
        {{"store", "--url", "--oib", "1"},
         "--url needs a value (URL)",
         "--url traži vrijednost (URL)"},
        {{"store", "--oib", "1", "--oib", "2"},
         "--oib may be given only once",
         "--oib smije se zadati samo jednom"},
        {{"store", "--oib", "1", "--url", "u", "--mode", "m"},
         "--url and --mode exclude each other",
         "--url i --mode isključuju jedna drugu"},
        {{"status", "--csv", "--json"},
         "--json and --csv exclude each other",
         "--json i --csv isključuju jedna drugu"},
        {{"store", "--json", "--oib", "1"}, "unknown option '--json'", "nepoznata opcija '--json'"},
        {{"status", "extra"},
         "status takes no argument 'extra'",
         "status ne prima argument 'extra'"},
        {{"console"}, "console needs TEXT", "console traži TEKST"},
        {{"store", "--oib", "1", "--password=x"},
         "--password: secrets are not taken here",
         "--password: tajne se ne uzimaju"},
        {{"status", "--language", "de"}, "--language takes en or hr", "--language prima en ili hr"},
    };
    for (const auto& c : cases) {
        for (const bool croatian : {false, true}) {
            std::vector<std::string> words = c.words;
            // The language given after the fault still holds for its answer.
            words.insert(words.end(), {"--lang", croatian ? "hr" : "en"});
            // Here the language option is itself the fault, so a second one must not follow it.
            // The two added words are cut off again, five back to three, and the language of the
            // answer comes from the scope instead.
            if (c.english.rfind("--language", 0) == 0) {
                words.resize(c.words.size());
                test_support::LanguageScope scope(croatian ? shell::kLanguageCroatian
                                                           : shell::kLanguageEnglish);
                const shell::Reading r = Read(words);
                EXPECT_EQ(r.outcome, Outcome::Wrong);
                EXPECT_EQ(r.text, croatian ? c.croatian : c.english);
                continue;
            }
            // No language is passed to the scope, so a Croatian answer can only come from the
            // words added to the line.
            test_support::LanguageScope scope;
            const shell::Reading r = Read(words);
            EXPECT_EQ(r.outcome, Outcome::Wrong) << testing::PrintToString(words);
            EXPECT_EQ(r.text, croatian ? c.croatian : c.english) << testing::PrintToString(words);
        }
    }
}

// The message is passed in already worded; only the pointer to help is chosen by the current
// language. The return value 2 is the usage exit code.
TEST(CommandTable, UsageFailureIsOneLineAndThePointerToHelp) {
    test_support::LanguageScope scope(shell::kLanguageCroatian);
    std::FILE* err = std::tmpfile();
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(shell::UsageFailure("demo-cli", "nepoznata opcija '--x'", err), 2);
    // A stream that was written has to be repositioned before it is read.
    std::rewind(err);
    char buffer[256] = {};
    const std::size_t got = std::fread(buffer, 1, sizeof(buffer) - 1, err);
    std::fclose(err);
    EXPECT_EQ(std::string(buffer, got),
              "demo-cli: nepoznata opcija '--x'\nPokušajte 'demo-cli --help'.\n");
}

}  // namespace
