// harvora-cli parse: runs one site's recipe (or a source format's) over saved pages exactly as a worker would (the same
// page text, acceptance, exclusion and per-page cap, against a fresh address tree with the
// harvest's seeds), to repair a recipe after a site changed its markup.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <optional>
#include <sstream>

#include "cli/commands.h"
#include "cli/standard_output.h"
#include "engine/engine.h"
#include "parse/generic_recipes.h"
#include "parse/page.h"
#include "parse/recipes.h"
#include "setup/data_files.h"
#include "store/exclusion_table.h"
#include "store/string_tree.h"

namespace Cli {
namespace {

// A private address tree in place of the engine's shared lists.
class DebugSink final : public Parse::ItemSink {
public:
    DebugSink() {
        for (const char* seed : Engine::SeedItems) {
            m_tree.Insert(seed);
        }
    }
    bool AcceptNew(const std::string& item) override { return m_tree.Insert(item) != nullptr; }
    bool ReserveNew(const std::string& item) override { return !m_tree.Lookup(item); }

private:
    Store::CStringTree m_tree;
};

// Prints each accepted item, or with explain every candidate and its verdict.
class Printer final : public Parse::CandidateObserver {
public:
    explicit Printer(bool explain) : m_explain(explain) {}

    void OnCandidate(std::string_view item, Parse::Verdict verdict) override {
        ++m_counts[static_cast<int>(verdict)];
        if (m_explain) {
            std::printf("  %-10s %-24.*s%s\n", Label(verdict), static_cast<int>(item.size()), item.data(),
                        Reason(verdict).c_str());
        } else if (verdict == Parse::Verdict::Accepted) {
            std::printf("%.*s\n", static_cast<int>(item.size()), item.data());
        }
    }

    void Summary(const Parse::Page& page) const {
        if (!m_explain) {
            return;
        }
        const int rejected = m_counts[3] + m_counts[4] + m_counts[5] + m_counts[6];
        std::printf("  -- %d accepted, %d duplicate, %d excluded, %d rejected (PageCount %d, ValidCount %d%s)\n",
                    m_counts[0], m_counts[1], m_counts[2], rejected, page.PageCount, page.ValidCount,
                    page.PageCount >= page.itemCap ? ", the page's item cap ended the rows" : "");
    }

private:
    // Why a candidate was rejected: the verdict's text without its "rejected: " head.
    static std::string Reason(Parse::Verdict verdict) {
        if (verdict <= Parse::Verdict::Excluded) {
            return {};
        }
        const std::string_view text = Parse::VerdictText(verdict);
        const std::size_t colon = text.find(": ");
        return " (" + std::string(colon == std::string_view::npos ? text : text.substr(colon + 2)) + ")";
    }

    static const char* Label(Parse::Verdict verdict) {
        switch (verdict) {
            case Parse::Verdict::Accepted:
                return "accepted";
            case Parse::Verdict::Duplicate:
                return "duplicate";
            case Parse::Verdict::Excluded:
                return "excluded";
            default:
                return "rejected";
        }
    }

    bool m_explain;
    int m_counts[7] = {};
};

bool ReadAll(std::istream& in, std::string& text) {
    std::ostringstream buffer;
    buffer << in.rdbuf();
    text = std::move(buffer).str();
    return !in.bad();
}

// The page named on the command line ("-": standard input), or nothing when it cannot be read.
std::optional<std::string> ReadPage(const std::string& name) {
    std::string text;
    if (name == "-") {
        return ReadAll(std::cin, text) ? std::optional(std::move(text)) : std::nullopt;
    }
    std::ifstream in(name, std::ios::binary);
    return in && ReadAll(in, text) ? std::optional(std::move(text)) : std::nullopt;
}

void LoadExclusions(const ParseArgs& args, Store::ExclusionTable& exclusions) {
    if (!args.noExclude) {
        if (const auto file = args.exclusionFile ? args.exclusionFile : Setup::FindDataFile("exclude.txt")) {
            if (!exclusions.Load(*file)) {
                std::fprintf(stderr, "harvora-cli: cannot read the exclusion list %s: nothing is excluded\n",
                             file->c_str());
            }
            for (const std::string& problem : Store::ExclusionFileProblems(*file)) {
                std::fprintf(stderr, "harvora-cli: %s\n", problem.c_str());
            }
        } else {
            std::fprintf(stderr, "harvora-cli: %s: nothing is excluded\n", Setup::NotFoundText("exclude.txt").c_str());
        }
    }
}

// The site's recipe, or else the source format's (one of the two is there); false when the page
// could not be parsed.
bool RunRecipe(Parse::Recipe recipe, std::optional<Parse::ListFormat> format, const ParseArgs& args, Parse::Page& page,
               const char* shownName) {
    if (recipe) {
        recipe(page);
        return true;
    }
    page.itemCap = args.maxItems;
    const Parse::GenericOutcome outcome = Parse::RunGenericRecipe(*format, page);
    if (!outcome.parsed) {
        std::fprintf(stderr, "harvora-cli: %s is not JSON: %s\n", shownName, outcome.error.c_str());
    }
    return outcome.parsed;
}

}  // namespace

int RunParse(const ParseArgs& args) {
    const Parse::Recipe recipe = args.site != 0 ? Parse::FindRecipe(args.site) : nullptr;
    const std::optional<Parse::ListFormat> format = Parse::ListFormatFromName(args.formatName);
    if (args.site != 0 && !recipe) {
        std::fprintf(stderr, "harvora-cli: site %d has no recipe (sites are numbered 1 to 56)\n", args.site);
        return ExitUsage;
    }
    if (!recipe && !format) {
        std::fprintf(stderr, "harvora-cli: parse needs --site N (1 to 56) or --format auto|lines|table|json\n");
        return ExitUsage;
    }
    const std::string what = recipe ? "site " + std::to_string(args.site) : "format " + args.formatName;
    Store::ExclusionTable exclusions;
    LoadExclusions(args, exclusions);
    DebugSink sink;
    int status = ExitOk;
    const std::vector<std::string> files = args.files.empty() ? std::vector<std::string>{"-"} : args.files;
    for (const std::string& name : files) {
        const char* shownName = name == "-" ? "standard input" : name.c_str();
        std::optional<std::string> text = ReadPage(name);
        if (!text) {
            std::fprintf(stderr, "harvora-cli: cannot read %s\n", shownName);
            return ExitError;
        }
        if (args.explain) {
            std::printf("%s (%s, %zu bytes)\n", shownName, what.c_str(), text->size());
        }
        Printer printer(args.explain);
        Parse::Page page(Parse::PageText(std::move(*text)), sink, exclusions);
        page.observer = &printer;
        // As in a harvest: a page that failed leaves the other pages counting.
        if (!RunRecipe(recipe, format, args, page, shownName)) {
            status = ExitError;
        }
        printer.Summary(page);
    }
    return FinishStandardOutput() ? status : ExitError;
}

}  // namespace Cli
