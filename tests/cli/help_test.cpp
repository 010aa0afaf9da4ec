// Every option a help page lists is documented: each subcommand's --help (and its subcommands',
// such as pool list) against the README, and the manual page written from the help at build time
// against the help itself.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "run_process.h"

namespace {

using CliTest::RunProcess;

const std::string Cli = HARVORA_CLI;

// The indented first words of the lines after "Subcommands:", up to the next empty line.
std::vector<std::string> SubcommandsOf(const std::string& help) {
    std::vector<std::string> found;
    std::istringstream lines(help);
    bool inList = false;
    // This needs two or more spaces of indent, then a lower-case word that starts with a letter,
    // then a space or the line's end. For "  list   Print the pool", match[1] is "list". A heading
    // such as "Options:" has no indent, so it does not match.
    const std::regex entry("^  +([a-z][a-z0-9-]*)( |$)");
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (line.starts_with("Subcommands:")) {
            inList = true;
        } else if (inList && std::regex_search(line, match, entry)) {
            found.push_back(match[1]);
        } else {
            inList = false;
        }
    }
    return found;
}

// The long options of a help's option lines ("  -o,--output FILE  Save ...").
std::set<std::string> OptionsOf(const std::string& help) {
    std::set<std::string> found;
    std::istringstream lines(help);
    const std::regex name("--[a-z][a-z0-9-]*");
    for (std::string line; std::getline(lines, line);) {
        // Only lines whose first non-space character is a dash count as option lines; description
        // lines that merely mention an option are skipped.
        const std::size_t start = line.find_first_not_of(' ');
        if (start == std::string::npos || line[start] != '-') {
            continue;
        }
        // The option column runs to the first double space, so names in the description text are
        // not collected. When no double space follows, find gives npos and substr keeps the rest
        // of the line. For "  -o,--output FILE  Save ...", the column is "-o,--output FILE" and
        // only "--output" matches, because the pattern needs two dashes.
        const std::string column = line.substr(start, line.find("  ", start) - start);
        for (auto it = std::sregex_iterator(column.begin(), column.end(), name); it != std::sregex_iterator(); ++it) {
            found.insert(it->str());
        }
    }
    return found;
}

// The title is the command's words joined by spaces, and is empty for the program itself.
struct Command {
    std::string title;  // "pool list"
    std::set<std::string> options;
};

// Every subcommand, depth first, as the manual page lists them.
std::vector<Command> EveryCommand() {
    std::vector<Command> commands;
    // The walk starts from the empty word list, which is the program's own --help.
    std::vector<std::vector<std::string>> pending = {{}};
    while (!pending.empty()) {
        const std::vector<std::string> words = pending.back();
        pending.pop_back();
        std::vector<std::string> args = {Cli};
        args.insert(args.end(), words.begin(), words.end());
        args.push_back("--help");
        const CliTest::ProcessResult help = RunProcess(args);
        EXPECT_EQ(help.status, 0) << help.err;
        std::string title;
        for (const std::string& word : words) {
            title += (title.empty() ? "" : " ") + word;
        }
        commands.push_back({title, OptionsOf(help.out)});
        const std::vector<std::string> nested = SubcommandsOf(help.out);
        // Nested subcommands are pushed in reverse, so popping from the back visits them in the
        // order the help lists them, one branch fully before the next.
        for (auto it = nested.rbegin(); it != nested.rend(); ++it) {
            std::vector<std::string> deeper = words;
            deeper.push_back(*it);
            pending.push_back(deeper);
        }
    }
    return commands;
}

bool Mentions(const std::string& text, const std::string& option) {
    // Option names hold only lower-case letters, digits and dashes, so they serve as a pattern
    // unescaped. The trailing class rejects a longer name, so "--db" is not found inside
    // "--db-path".
    return std::regex_search(text, std::regex(option + "([^a-z0-9-]|$)"));
}

// Every long option is looked up in the whole README, not in a section per command, so an option
// shared by several commands needs only one mention there.
TEST(CliHelp, EveryOptionOfEveryCommandIsInTheReadme) {
    const std::string readme = CliTest::Slurp(HARVORA_README);
    ASSERT_FALSE(readme.empty());
    const std::vector<Command> commands = EveryCommand();
    std::set<std::string> titles;
    for (const Command& command : commands) {
        titles.insert(command.title);
        for (const std::string& option : command.options) {
            EXPECT_TRUE(Mentions(readme, option)) << "harvora-cli " << command.title << " " << option;
        }
    }
    // These nested commands prove the walk went below the top level. If SubcommandsOf stopped
    // reading the help's layout, the test would otherwise pass while checking fewer commands.
    for (const char* nested : {"pool list", "pool stats", "pool recheck"}) {
        EXPECT_TRUE(titles.contains(nested)) << nested;
    }
}

TEST(CliHelp, ManualPageHasEveryCommandWithItsOptions) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("harvora-man-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::filesystem::path page = dir / "harvora-cli.1";
    // CMake in script mode (-P) writes the manual page from the program's help, as the build does.
    // The version and summary are fixed values that the checks below never read.
    const CliTest::ProcessResult made = RunProcess(
        {HARVORA_CMAKE, "-DPROGRAM_DIR=" + std::filesystem::path(Cli).parent_path().string(), "-DPROGRAM=harvora-cli",
         "-DVERSION=0", "-DSUMMARY=test", "-DOUTPUT=" + page.string(), "-P", HARVORA_MAN_PAGE_SCRIPT});
    const std::string man = CliTest::Slurp(page);
    // The page is read and the folder removed before the status is asserted. A failing ASSERT
    // returns at once, and would otherwise leave the folder behind.
    std::filesystem::remove_all(dir);
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    for (const Command& command : EveryCommand()) {
        // The program itself has an empty title and no .SS section of its own.
        if (command.title.empty()) {
            continue;
        }
        const std::size_t section = man.find(".SS " + command.title + "\n");
        ASSERT_NE(section, std::string::npos) << command.title;
        // A section runs to the next .SS heading. For the last section, find gives npos and substr
        // takes the page to its end.
        const std::string text = man.substr(section, man.find(".SS ", section + 4) - section);
        for (const std::string& option : command.options) {
            EXPECT_TRUE(Mentions(text, option)) << command.title << " " << option;
        }
    }
    // The option helps say "(see Files in the program's --help)": that paragraph is the page's FILES.
    EXPECT_NE(man.find(".SH FILES"), std::string::npos);
    EXPECT_NE(man.find("XDG_CONFIG_HOME"), std::string::npos);
}

}  // namespace
