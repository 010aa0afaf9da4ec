// harvora-cli: the harvester without a window.
#include <curl/curl.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands.h"
#include "cli/pool_command.h"
#include "net/temp_file.h"
#include "report/summary.h"
#include "setup/options.h"
#include "setup/version.h"

namespace {

// Written only by OnInterrupt, which RunAndExit and RunStoppable install. A Plain command also
// receives this flag, but no handler is set for it, so the flag stays false and Ctrl-C keeps its
// default immediate end.
std::atomic<bool> interrupted{false};

// Does nothing but set the atomic flag. The commands that receive the flag poll it and wind down
// on their own.
void OnInterrupt(int) {
    interrupted.store(true);
}

// One option of the shared table, its value handed to store.
void AddOption(CLI::App& command, const Setup::OptionDef& option, std::function<void(std::string_view)> store) {
    // The table's name gets the long-option prefix, so an entry named NAME becomes --NAME.
    const std::string name = "--" + std::string(option.name);
    // A flag carries no text, so store is handed an empty view and the entry's apply must treat
    // that as "given".
    if (option.kind == Setup::OptionKind::Flag) {
        command.add_flag_callback(
            name, [store] { store({}); }, Setup::HelpText(option));
        return;
    }
    // CLI11 calls this once per value it parses. The view passed to store points into CLI11's
    // string only for the length of the call, so apply must copy whatever it keeps.
    CLI::Option* added = command.add_option_function<std::string>(
        name, [store](const std::string& value) { store(value); }, Setup::HelpText(option));
    // Replaces the placeholder that help prints after the option with the table's own value name.
    added->type_name(std::string(option.valueName));
    if (option.kind == Setup::OptionKind::ExistingFile) {
        // Without the validator's own "FILE" beside the value name in the help.
        added->check(CLI::Validator(CLI::ExistingFile).description(""));
    }
}

// The callbacks keep references to request and to the table entry, so both must outlive app.parse.
// Every request handed in here is a member of CommandTable.
void AddSetupOptions(CLI::App& command, Setup::SetupRequest& request) {
    for (const Setup::OptionDef& option : Setup::HarvestOptions()) {
        AddOption(command, option, [&request, &option](std::string_view value) { option.apply(request, value); });
    }
}

// pool list and pool stats over what the demo commands recorded.
constexpr const char* DemoPoolHelp = "The demo's own pool, $XDG_DATA_HOME/harvora/demo-pool.sqlite";

// How a command ends. A harvest or a serve ends the process at once (workers may still be
// downloading); a check or the judge stops cleanly on Ctrl-C and returns; the rest keep the
// default, immediate end on Ctrl-C.
enum class Ending { Plain, Stoppable, Exit };

using Runner = std::function<int(const std::atomic<bool>&)>;

// One subcommand: what the command line parsed into, and how it runs.
struct Command {
    // CLI11's subcommand object. It converts to true once the command line has named it, which is
    // what Parsed tests.
    CLI::App* parsed = nullptr;
    // Decides which of Run's three paths the command takes.
    Ending ending = Ending::Plain;
    // Receives the shared interrupted flag. Plain commands ignore it.
    Runner run;
};

// Every subcommand with its arguments. The arguments live as long as the table, since CLI11
// writes into them while it parses.
class CommandTable {
public:
    // Only the reference is kept. The Add methods register each subcommand on app and record it in
    // m_commands.
    explicit CommandTable(CLI::App& app) : m_app(app) {}

    void AddFind() {
        CLI::App* command = m_app.add_subcommand("find", "Run one harvest and print or save the list");
        // The harvest options write into the same request that the pool options below also fill.
        AddSetupOptions(*command, m_find.setup);
        command->add_option("-o,--output", m_find.output, "Save the list to FILE (CR LF lines) instead of printing it")
            ->type_name("FILE");
        command->add_flag("-q,--quiet", m_find.quiet, "Print nothing but errors");
        for (const Setup::OptionDef& option : Setup::PoolOptions()) {
            AddOption(*command, option, [this, &option](std::string_view value) { option.apply(m_find.setup, value); });
        }
        // The validator accepts a value when the lambda returns an empty string. Any other string
        // becomes CLI11's error text, and the empty description keeps help free of a validator
        // name.
        command
            ->add_option("--report", m_find.report,
                         "Write what became of every site, source and page to FILE.json or FILE.html")
            ->type_name("FILE")
            ->check(CLI::Validator(
                [](const std::string& value) {
                    return Report::IsReportFile(value) ? std::string() : "a report file ends in .json or .html";
                },
                ""));
        // Every check option needs --check, so giving one of them alone makes the parse fail with
        // a usage error.
        CLI::Option* check =
            command->add_flag("--check", m_find.check, "Check the list at the end (takes the options of check)");
        for (CLI::Option* option : Cli::AddCheckOptions(*command, m_find.checkSettings, false)) {
            option->needs(check);
        }
        command->footer(
            "Exit status: 0 finished; 1 an error (Save File Failed with the file and the reason, an unreadable "
            "file, a pool that could not record the harvest); 2 bad usage; 3 nothing could be downloaded (every "
            "page and source failed); 130 interrupted (Ctrl-C)");
        // Find ends through RunAndExit, so its status reaches the shell through _Exit.
        Add(command, Ending::Exit, [this](const std::atomic<bool>& stop) { return Cli::RunFind(m_find, stop); });
    }

    void AddCheck() {
        CLI::App* command = m_app.add_subcommand(
            "check", "Check proxies from files or standard input: which work, how fast, how anonymous");
        command->add_option("files", m_check.files, "Lists holding address:port (standard input when none or -)");
        command->add_flag("--demo", m_check.settings.request.demo,
                          "Check against the bundled loopback demo proxies and judge; nothing leaves the machine. "
                          "Records into the demo's own pool unless --db names one");
        Cli::AddCheckOptions(*command, m_check.settings, true);
        // These pool options fill the check settings' pool part, not a harvest request.
        for (const Setup::OptionDef& option : Setup::PoolOptions()) {
            AddOption(*command, option,
                      [this, &option](std::string_view value) { option.apply(m_check.settings.pool, value); });
        }
        // Stoppable: a Ctrl-C lets RunCheck return its own status, and curl is then cleaned up.
        Add(command, Ending::Stoppable, [this](const std::atomic<bool>& stop) { return Cli::RunCheck(m_check, stop); });
    }

    void AddJudge() {
        CLI::App* command =
            m_app.add_subcommand("judge", "Serve a judge that echoes each caller's address and headers");
        // A required option: judge without --listen is a parse error, exit 2.
        command
            ->add_option("--listen", m_judge.listen,
                         "IP:PORT to listen on (an IP address or localhost; [::]:PORT for IPv6)")
            ->required();
        CLI::Option* cert = command->add_option("--tls-cert", m_judge.tlsCert, "Certificate (PEM): serve HTTPS")
                                ->check(CLI::ExistingFile);
        // The key needs a certificate, but a certificate may come without a key; the judge settles
        // that case.
        command->add_option("--tls-key", m_judge.tlsKey, "Private key (PEM) of the certificate")
            ->check(CLI::ExistingFile)
            ->needs(cert);
        // Accepts 0 to 60000 milliseconds; anything outside that range is a usage error.
        command->add_option("--delay-ms", m_judge.delayMs, "Wait this long before every answer (to measure latency)")
            ->check(CLI::Range(0, 60'000));
        Add(command, Ending::Stoppable, [this](const std::atomic<bool>& stop) { return Cli::RunJudge(m_judge, stop); });
    }

    void AddCatalogue() {
        CLI::App* command = m_app.add_subcommand("catalogue", "Print the first harvest's page queue in order");
        command->footer(
            "Each line is N##ADDRESS: N is the entry's class digit (1 to 4, kept in the catalogue's entries and\n"
            "used by nothing), ADDRESS the page a harvest downloads.");
        AddSetupOptions(*command, m_catalogue);
        // The catalogue reads only the harvest request and never looks at the interrupt flag.
        Add(command, Ending::Plain, [this](const std::atomic<bool>&) { return Cli::RunCatalogue(m_catalogue); });
    }

    void AddParse() {
        CLI::App* command = m_app.add_subcommand(
            "parse", "Run one site's recipe, or a source format's, over saved pages and print what it accepts");
        // Values 1 to 56 pass here. RunParse still rejects a number that FindRecipe cannot map to
        // a recipe.
        CLI::Option* siteOption =
            command->add_option("--site", m_parse.site, "The site's number, 1 to 56")->check(CLI::Range(1, 56));
        // Giving both --site and --format fails in parsing. Giving neither passes CLI11 and is
        // refused later by RunParse with exit 2.
        command->add_option("--format", m_parse.formatName, "A source format's recipe: auto, lines, table or json")
            ->check(CLI::IsMember({"auto", "lines", "table", "json"}))
            ->excludes(siteOption);
        command->add_option("--max-items", m_parse.maxItems, "Item cap of a source format's page")
            ->check(CLI::PositiveNumber);
        command->add_option("files", m_parse.files, "Saved pages (standard input when none)");
        command->add_flag("--explain", m_parse.explain, "Print every candidate with its verdict");
        command->add_flag("--no-exclude", m_parse.noExclude, "Do not apply the exclusion list");
        // The exclusion file is kept as given. LoadExclusions falls back to the data file only
        // when this is unset.
        AddOption(*command, Setup::ExclusionOption(),
                  [this](std::string_view value) { m_parse.exclusionFile = std::string(value); });
        Add(command, Ending::Plain, [this](const std::atomic<bool>&) { return Cli::RunParse(m_parse); });
    }

    void AddPool() {
        CLI::App* command = m_app.add_subcommand("pool", "Query the proxy pool that harvests and checks fill");
        // "pool" on its own is a usage error. The pool command itself is never added to
        // m_commands; only list, stats, prune and recheck are.
        command->require_subcommand(1);
        CLI::App* list = command->add_subcommand("list", "Print the pool's proxies, filtered and sorted");
        AddOption(*list, Setup::PoolFileOption(),
                  [this](std::string_view value) { m_poolList.poolFile = std::string(value); });
        list->add_flag("--demo", m_poolList.demo, DemoPoolHelp);
        // The filters are only collected here as name and value pairs. RunPoolList checks them.
        Cli::AddPoolListOptions(*list, m_poolList);
        Add(list, Ending::Plain, [this](const std::atomic<bool>&) { return Cli::RunPoolList(m_poolList); });

        CLI::App* stats = command->add_subcommand("stats", "Counts by state, anonymity, country and source");
        AddOption(*stats, Setup::PoolFileOption(),
                  [this](std::string_view value) { m_poolStats.poolFile = std::string(value); });
        stats->add_flag("--demo", m_poolStats.demo, DemoPoolHelp);
        stats->add_option("--format", m_poolStats.format, "txt or json")->check(CLI::IsMember({"txt", "json"}));
        Add(stats, Ending::Plain, [this](const std::atomic<bool>&) { return Cli::RunPoolStats(m_poolStats); });

        CLI::App* prune = command->add_subcommand(
            "prune", "Remove old check results and proxies no harvest listed and no check found working lately");
        AddOption(*prune, Setup::PoolFileOption(),
                  [this](std::string_view value) { m_poolPrune.poolFile = std::string(value); });
        // Kept as text. RunPoolPrune parses the duration and answers exit 2 when it cannot.
        prune
            ->add_option("--older-than", m_poolPrune.olderThan,
                         "Remove a proxy not listed, not working and not taken in within DURATION (default 30d)")
            ->type_name("DURATION");
        Add(prune, Ending::Plain, [this](const std::atomic<bool>&) { return Cli::RunPoolPrune(m_poolPrune); });

        CLI::App* recheck = command->add_subcommand(
            "recheck", "Check what is due: working proxies every 30 min, failing ones backing off 1 h, 2 h ... 24 h");
        AddOption(*recheck, Setup::PoolFileOption(),
                  [this](std::string_view value) { m_poolRecheck.poolFile = std::string(value); });
        recheck->add_flag("--demo", m_poolRecheck.settings.request.demo,
                          "Check against the bundled loopback demo proxies and judge; nothing leaves the machine. "
                          "Records into the demo's own pool unless --db names one");
        // The same check options as the check command, writing into the recheck settings.
        Cli::AddCheckOptions(*recheck, m_poolRecheck.settings, true);
        Add(recheck, Ending::Stoppable,
            [this](const std::atomic<bool>& stop) { return Cli::RunPoolRecheck(m_poolRecheck, stop); });
    }

    void AddServe() {
        CLI::App* command = m_app.add_subcommand("serve", "Serve the proxy pool over a small HTTP API");
        AddSetupOptions(*command, m_serve.setup);
        // The pool file goes into the serve request through the same table entry that every other
        // pool-file option uses.
        AddOption(*command, Setup::PoolFileOption(),
                  [this](std::string_view value) { Setup::PoolFileOption().apply(m_serve.setup, value); });
        command->add_option("--listen", m_serve.listen, "HOST:PORT to listen on (default 127.0.0.1:8899)");
        CLI::Option* token =
            command->add_option("--token", m_serve.token,
                                "Require Authorization: Bearer TOKEN (needed off loopback; other local users can "
                                "see it: prefer --token-file or $HARVORA_TOKEN)");
        // --token and --token-file cannot be given together.
        command
            ->add_option("--token-file", m_serve.tokenFile,
                         "Read the token from the first line of FILE, which only its owner may read (chmod 600)")
            ->type_name("FILE")
            ->excludes(token);
        // Kept as text; RunServe interprets the duration.
        command
            ->add_option("--harvest-every", m_serve.harvestEvery,
                         "Harvest into the pool now and then every DURATION (6h, 30m)")
            ->type_name("DURATION");
        command
            ->add_option("--recheck-every", m_serve.recheckEvery,
                         "Re-check what is due now and then every DURATION (30m), as pool recheck does")
            ->type_name("DURATION");
        // Like find, serve ends the process with _Exit once RunServe returns.
        Add(command, Ending::Exit, [this](const std::atomic<bool>& stop) { return Cli::RunServe(m_serve, stop); });
    }

    // The subcommand the command line named (require_subcommand makes sure there is one).
    const Command* Parsed() const {
        // Searches in registration order and returns the first subcommand the command line named.
        // For "pool list" that is the list entry, because "pool" itself is not in the table.
        for (const Command& command : m_commands) {
            if (*command.parsed) {
                return &command;
            }
        }
        // Reached only when parsing selected no registered subcommand. main dereferences the
        // result without a check and relies on require_subcommand to rule this case out.
        return nullptr;
    }

    // Options that CLI11 cannot tell contradict each other.
    std::optional<std::string> Contradiction() const {
        // Only find is checked. poolFile counts as given when it holds a value, so --no-db
        // together with --db returns exit 2 before curl starts.
        if (m_find.setup.noPool && m_find.setup.poolFile) {
            return "--db and --no-db contradict each other";
        }
        return std::nullopt;
    }

private:
    // The runners capture this and references to the members below. The table must therefore stay
    // where it is, without being copied or moved, until Run returns.
    void Add(CLI::App* parsed, Ending ending, Runner run) { m_commands.push_back({parsed, ending, std::move(run)}); }

    CLI::App& m_app;
    std::vector<Command> m_commands;
    // These members are the storage CLI11 writes into during parse, one per subcommand. They live
    // as long as the table does.
    Cli::FindArgs m_find;
    Cli::CheckArgs m_check;
    Cli::JudgeArgs m_judge;
    Setup::SetupRequest m_catalogue;
    Cli::ParseArgs m_parse;
    Cli::PoolListArgs m_poolList;
    Cli::PoolStatsArgs m_poolStats;
    Cli::PoolPruneArgs m_poolPrune;
    Cli::PoolRecheckArgs m_poolRecheck;
    Cli::ServeArgs m_serve;
};

// A harvest or a serve: both end cleanly on Ctrl-C; then the process ends at once.
[[noreturn]] void RunAndExit(const Runner& run) {
    // The handlers are set only once a command actually starts, so parsing and curl setup keep
    // Ctrl-C's default behaviour.
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
    const int status = run(interrupted);
    // Workers still downloading a list when the harvest ended (Ctrl-C, the stall timer) end
    // with the process and would leave their files behind.
    Net::RemoveLiveTempFiles();
    // Those workers must not meet the library's static destructors on their way out.
    std::fflush(nullptr);
    // _Exit skips atexit handlers and static destructors, and it does not flush stdio, which is
    // why fflush(nullptr) comes first. The status becomes the process's exit code unchanged.
    std::_Exit(status);
}

// Commands that end cleanly on Ctrl-C and return: a check writes what it has, the judge closes
// its port.
int RunStoppable(const Runner& run) {
    // Same handlers as RunAndExit, but the runner returns normally, so curl_global_cleanup pairs
    // with the curl_global_init in main.
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
    const int status = run(interrupted);
    std::fflush(nullptr);
    curl_global_cleanup();
    return status;
}

// Exit never falls through into Stoppable, because RunAndExit does not return.
int Run(const Command& command) {
    switch (command.ending) {
        case Ending::Exit:
            RunAndExit(command.run);
        case Ending::Stoppable:
            return RunStoppable(command.run);
        case Ending::Plain:
            break;
    }
    // Plain commands run with the flag still false and return without curl_global_cleanup.
    return command.run(interrupted);
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{std::string(Setup::ProgramSummary)};
    // With no subcommand, parse throws and main exits with ExitUsage.
    app.require_subcommand(1);
    app.set_version_flag("--version", "harvora-cli " + std::string(Setup::Version));
    // Must outlive the parse and Run, since CLI11 writes into its members. Registration order sets
    // both the order in help and the order Parsed searches.
    CommandTable commands(app);
    commands.AddFind();
    commands.AddCatalogue();
    commands.AddParse();
    commands.AddCheck();
    commands.AddJudge();
    commands.AddPool();
    commands.AddServe();
    // Set after the subcommands, which would inherit it: their option helps point here instead.
    app.footer(std::string(Setup::FilesHelp));
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // app.exit prints the help, version or error message. It returns 0 for --help and
        // --version, which map to ExitOk; any real parse error maps to ExitUsage.
        return app.exit(error) == 0 ? Cli::ExitOk : Cli::ExitUsage;
    }
    // Runs after CLI11 has accepted the line, for the clashes CLI11 cannot express.
    if (const auto contradiction = commands.Contradiction()) {
        std::fprintf(stderr, "harvora-cli: %s\n", contradiction->c_str());
        return Cli::ExitUsage;
    }

    // A closed pipe shows as a failed write (EPIPE), which the commands report, not as a silent end.
    std::signal(SIGPIPE, SIG_IGN);
    // Starts only after a successful parse, so --help, --version and usage errors never initialise
    // curl. If it fails, nothing runs and the exit is ExitError.
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        std::fprintf(stderr, "harvora-cli: the network layer could not start\n");
        return Cli::ExitError;
    }
    return Run(*commands.Parsed());
}
