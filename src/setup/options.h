// The harvest's command-line options, defined once: both programs build their parsers from this
// table, so the window's and the command line's names and help texts cannot drift apart.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "setup/harvest_setup.h"

namespace Setup {

// The line that opens both programs' help.
inline constexpr std::string_view ProgramSummary = "Harvora: collects the addresses of public HTTP proxy servers";

// Where the programs find the files they read: the end of both programs' --help (and so of their
// manual pages, which are written from it). Option helps point here with "(see Files ...)".
inline constexpr std::string_view FilesHelp =
    "Files:\n"
    "  Each file the programs read (sites.toml, exclude.txt, sources.toml, judges.toml, the demo web\n"
    "  \"demo\") is looked up in this order; the first place that has it wins:\n"
    "  1. the file named by an option (--sites, --exclude, --sources, --judges);\n"
    "  2. $XDG_CONFIG_HOME/harvora/ (default ~/.config/harvora/), then harvora/ in each folder of\n"
    "     $XDG_CONFIG_DIRS (default /etc/xdg);\n"
    "  3. the folder of the program (a build folder's bin);\n"
    "  4. share/harvora/ beside the program's bin folder (/usr/share/harvora/ when installed).\n"
    "  The window keeps its settings (column widths) in ~/.config/harvora/harvora.conf.\n";

enum class OptionKind {
    Flag,          // no value
    Text,          // any value
    ExistingFile,  // a file that must exist (the command line checks it while parsing)
};

struct OptionDef {
    std::string_view name;         // the long name without its "--"
    std::string_view valueName;    // shown in the help, e.g. FILE; empty for a flag
    std::string_view help;         // one line, no trailing period
    std::string_view defaultText;  // what applies when the option is absent; empty: nothing to say
    OptionKind kind = OptionKind::Flag;
    // Stores the option in the request; a flag receives an empty value.
    void (*apply)(SetupRequest& request, std::string_view value) = nullptr;
};

// The options that shape a harvest's setup, in the order the help lists them.
[[nodiscard]] std::span<const OptionDef> HarvestOptions();

// The table's --exclude, for a command that binds it to a field of its own (parse).
[[nodiscard]] const OptionDef& ExclusionOption();

// --db FILE and --no-db, for what records into the proxy pool (a harvest, serve).
[[nodiscard]] std::span<const OptionDef> PoolOptions();
// The table's --db, for the pool's queries, which bind it to a field of their own.
[[nodiscard]] const OptionDef& PoolFileOption();

// The help line both programs print: the help text and, when there is one, "; default: ...".
[[nodiscard]] std::string HelpText(const OptionDef& option);

}  // namespace Setup
