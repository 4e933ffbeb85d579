// Every knob row is documented: in README's emulator section and in the man page.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "devsim/device/device.h"
#include "devsim/knobs.h"
#include "devsim/module/module_emulator.h"

namespace {

std::string FileText(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// From the heading to the next one of its level.
std::string Section(const std::string& text, const std::string& heading) {
    const std::size_t start = text.find(heading);
    if (start == std::string::npos) {
        return {};
    }
    const std::size_t end = text.find("\n## ", start + heading.size());
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// README names a knob in backticks, with an example argument when it takes one (a bare name
// may be a module command, such as `reboot`).
bool NamedInReadme(const std::string& section, const devsim::KnobRow& row) {
    const std::string quoted = "`" + std::string(row.name) + (row.args.empty() ? "`" : " ");
    return section.find(quoted) != std::string::npos;
}

// The man page shows a knob in brackets in bold: "[\fBname".
bool NamedInManPage(const std::string& page, std::string_view command) {
    std::string bold = "[\\fB" + std::string(command);
    return page.find(bold + "\\f") != std::string::npos ||
           page.find(bold + " ") != std::string::npos;
}

TEST(DevsimKnobDocs, EveryRowIsInReadmeAndTheManPage) {
    const std::string readme = FileText(TALVORIN_SOURCE_DIR "/README.md");
    const std::string page = FileText(TALVORIN_SOURCE_DIR "/packaging/man/talvorin-devsim.1");
    const std::string emulator = Section(readme, "## The device emulator");
    const std::string module = Section(emulator, "**The WiFi module**");
    ASSERT_FALSE(module.empty()) << "README's emulator section lost its WiFi module part";
    ASSERT_FALSE(page.empty());

    for (const devsim::KnobRow& row : devsim::DeviceKnobs()) {
        EXPECT_TRUE(NamedInReadme(emulator, row)) << row.name << " missing in README";
        EXPECT_TRUE(NamedInManPage(page, row.name)) << row.name << " missing in the man page";
    }
    for (const devsim::KnobRow& row : devsim::ModuleEmulator::KnobTable()) {
        EXPECT_TRUE(NamedInReadme(module, row)) << row.name << " missing in README";
        EXPECT_TRUE(NamedInManPage(page, "module " + std::string(row.name)))
            << "module " << row.name << " missing in the man page";
    }
}

// The device number in front of a knob is told the same way in all three.
TEST(DevsimKnobDocs, TheDevicePrefixIsInTheHelpReadmeAndTheManPage) {
    const std::string readme = FileText(TALVORIN_SOURCE_DIR "/README.md");
    const std::string page = FileText(TALVORIN_SOURCE_DIR "/packaging/man/talvorin-devsim.1");
    const std::string emulator = Section(readme, "## The device emulator");
    const std::string help = devsim::KnobHelp();
    for (const std::string_view form : {devsim::kDevicePrefixForm, devsim::kDevicePrefixExample}) {
        EXPECT_NE(help.find("[" + std::string(form) + "]"), std::string::npos) << form;
        EXPECT_NE(emulator.find("`" + std::string(form) + "`"), std::string::npos) << form;
    }
    EXPECT_NE(page.find("\\fI" + std::string(devsim::kDevicePrefixForm)), std::string::npos);
    EXPECT_NE(page.find("\"" + std::string(devsim::kDevicePrefixExample) + "\""),
              std::string::npos);
    EXPECT_NE(page.find("\\-\\-devices"), std::string::npos);
}

// The help and the control socket's "help" are read from the rows: each row, the module's too.
TEST(DevsimKnobDocs, HelpAndControlHelpNameEveryRow) {
    devsim::Device device("");
    const std::string help = devsim::KnobHelp();
    const std::string answer = devsim::ControlAnswer(device, nullptr, "help");
    ASSERT_EQ(answer.rfind("OK knobs: ", 0), 0u) << answer;
    const auto check = [&](const devsim::KnobRow& row, const std::string& prefix) {
        const std::string form = prefix + devsim::KnobForm(row);
        EXPECT_NE(help.find("[" + form + "]"), std::string::npos) << form << " not in --help";
        EXPECT_NE((answer + ";").find(" " + form + ";"), std::string::npos)
            << form << " not in the control socket's help";
    };
    for (const devsim::KnobRow& row : devsim::DeviceKnobs()) {
        check(row, "");
    }
    for (const devsim::KnobRow& row : devsim::ModuleEmulator::KnobTable()) {
        check(row, "module ");
    }
    EXPECT_EQ(devsim::ControlAnswer(device, nullptr, "reset"), "OK");
    EXPECT_EQ(devsim::ControlAnswer(device, nullptr, "help me"),
              "ERR unknown command or wrong arguments: help me");
}

}  // namespace
