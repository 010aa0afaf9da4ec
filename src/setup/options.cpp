// The option table and its help lines.
#include "setup/options.h"

#include <array>

namespace Setup {
namespace {

// Builds the path by way of an owned std::string; every FILE option's apply uses it, so each
// request field holds its own copy of the text.
std::filesystem::path PathOf(std::string_view value) {
    return std::filesystem::path(std::string(value));
}

// Entries are in help order, and each apply writes exactly one SetupRequest field; flags ignore
// the value they receive. Moving an entry changes both programs' help and must keep ExclusionIndex
// pointing at "exclude".
constexpr std::array<OptionDef, 8> Options = {{
    {"sites", "FILE", "Site configuration (TOML)", "the first sites.toml found (see Files in the program's --help)",
     OptionKind::ExistingFile,
     [](SetupRequest& request, std::string_view value) { request.sitesFile = PathOf(value); }},
    {"exclude", "FILE", "Excluded address ranges", "the first exclude.txt found (see Files in the program's --help)",
     OptionKind::ExistingFile,
     [](SetupRequest& request, std::string_view value) { request.exclusionFile = PathOf(value); }},
    {"proxy", "URL", "HTTP proxy for every request", "$http_proxy", OptionKind::Text,
     [](SetupRequest& request, std::string_view value) { request.proxy = std::string(value); }},
    {"demo", "", "Harvest the bundled offline demo web instead of the internet, into the demo's own pool", "",
     OptionKind::Flag, [](SetupRequest& request, std::string_view) { request.demo = true; }},
    {"sources", "FILE", "The user's proxy lists (TOML)",
     "the first sources.toml found (see Files in the program's --help); the demo's own with --demo",
     OptionKind::ExistingFile,
     [](SetupRequest& request, std::string_view value) { request.sourcesFile = PathOf(value); }},
    {"no-sources", "", "Harvest the catalogue only, no sources", "", OptionKind::Flag,
     [](SetupRequest& request, std::string_view) { request.noSources = true; }},
    {"no-catalogue", "", "Harvest the sources only, not the built-in catalogue of sites", "", OptionKind::Flag,
     [](SetupRequest& request, std::string_view) { request.noCatalogue = true; }},
    {"cacert", "FILE", "Certificate authorities for https sources (PEM)", "the system's store",
     OptionKind::ExistingFile, [](SetupRequest& request, std::string_view value) { request.caFile = PathOf(value); }},
}};
// The position of --exclude in Options; the static_assert below fails the build if an entry is
// inserted before it.
constexpr std::size_t ExclusionIndex = 1;

// Kept apart from Options so that only commands that record into the pool offer these two. --db is
// Text rather than ExistingFile, so parsing does not require the pool file to exist.
constexpr std::array<OptionDef, 2> PoolOptionTable = {{
    {"db", "FILE", "The proxy pool (SQLite) that harvests and checks record into",
     "$XDG_DATA_HOME/harvora/pool.sqlite (demo-pool.sqlite beside it with --demo)", OptionKind::Text,
     [](SetupRequest& request, std::string_view value) { request.poolFile = PathOf(value); }},
    {"no-db", "", "Leave the proxy pool alone", "", OptionKind::Flag,
     [](SetupRequest& request, std::string_view) { request.noPool = true; }},
}};
// The string_view comparison runs at compile time, so a table reorder that breaks ExclusionOption
// cannot build.
static_assert(Options[ExclusionIndex].name == "exclude");

}  // namespace

std::span<const OptionDef> HarvestOptions() {
    return Options;
}

// A reference into the constexpr table, valid for the whole run.
const OptionDef& ExclusionOption() {
    return Options[ExclusionIndex];
}

std::span<const OptionDef> PoolOptions() {
    return PoolOptionTable;
}

// Index 0 must stay --db; unlike --exclude, no static_assert guards this position.
const OptionDef& PoolFileOption() {
    return PoolOptionTable[0];
}

// For --exclude this gives "Excluded address ranges; default: the first exclude.txt found (...)";
// for --demo, whose defaultText is empty, only the help line.
std::string HelpText(const OptionDef& option) {
    std::string text(option.help);
    if (!option.defaultText.empty()) {
        text += "; default: ";
        text += option.defaultText;
    }
    return text;
}

}  // namespace Setup
