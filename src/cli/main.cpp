// harvora-cli: the harvester without a window.
#include <curl/curl.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>

#include "cli/commands.h"
#include "cli/pool_command.h"
#include "net/temp_file.h"
#include "report/summary.h"
#include "setup/options.h"
#include "setup/version.h"

namespace {

std::atomic<bool> interrupted{false};

void OnInterrupt(int) {
    interrupted.store(true);
}

// One option of the shared table, its value handed to store.
void AddOption(CLI::App& command, const Setup::OptionDef& option, std::function<void(std::string_view)> store) {
    const std::string name = "--" + std::string(option.name);
    if (option.kind == Setup::OptionKind::Flag) {
        command.add_flag_callback(
            name, [store] { store({}); }, Setup::HelpText(option));
        return;
    }
    CLI::Option* added = command.add_option_function<std::string>(
        name, [store](const std::string& value) { store(value); }, Setup::HelpText(option));
    added->type_name(std::string(option.valueName));
    if (option.kind == Setup::OptionKind::ExistingFile) {
        // Without the validator's own "FILE" beside the value name in the help.
        added->check(CLI::Validator(CLI::ExistingFile).description(""));
    }
}

void AddSetupOptions(CLI::App& command, Setup::SetupRequest& request) {
    for (const Setup::OptionDef& option : Setup::HarvestOptions()) {
        AddOption(command, option, [&request, &option](std::string_view value) { option.apply(request, value); });
    }
}

CLI::App* AddFindCommand(CLI::App& app, Cli::FindArgs& find) {
    CLI::App* command = app.add_subcommand("find", "Run one harvest and print or save the list");
    AddSetupOptions(*command, find.setup);
    command->add_option("-o,--output", find.output, "Save the list to FILE (CR LF lines) instead of printing it")
        ->type_name("FILE");
    command->add_flag("-q,--quiet", find.quiet, "Print nothing but errors");
    for (const Setup::OptionDef& option : Setup::PoolOptions()) {
        AddOption(*command, option, [&find, &option](std::string_view value) { option.apply(find.setup, value); });
    }
    command
        ->add_option("--report", find.report,
                     "Write what became of every site, source and page to FILE.json or FILE.html")
        ->type_name("FILE")
        ->check(CLI::Validator(
            [](const std::string& value) {
                return Report::IsReportFile(value) ? std::string() : "a report file ends in .json or .html";
            },
            ""));
    CLI::Option* check =
        command->add_flag("--check", find.check, "Check the list at the end (takes the options of check)");
    for (CLI::Option* option : Cli::AddCheckOptions(*command, find.checkSettings, false)) {
        option->needs(check);
    }
    return command;
}

CLI::App* AddCheckCommand(CLI::App& app, Cli::CheckArgs& check) {
    CLI::App* command =
        app.add_subcommand("check", "Check proxies from files or standard input: which work, how fast, how anonymous");
    command->add_option("files", check.files, "Lists holding address:port (standard input when none or -)");
    command->add_flag("--demo", check.settings.request.demo,
                      "Check against the bundled loopback demo proxies and judge; nothing leaves the machine");
    Cli::AddCheckOptions(*command, check.settings, true);
    for (const Setup::OptionDef& option : Setup::PoolOptions()) {
        AddOption(*command, option,
                  [&check, &option](std::string_view value) { option.apply(check.settings.pool, value); });
    }
    return command;
}

CLI::App* AddJudgeCommand(CLI::App& app, Cli::JudgeArgs& judge) {
    CLI::App* command = app.add_subcommand("judge", "Serve a judge that echoes each caller's address and headers");
    command->add_option("--listen", judge.listen, "ADDR:PORT to listen on")->required();
    CLI::Option* cert =
        command->add_option("--tls-cert", judge.tlsCert, "Certificate (PEM): serve HTTPS")->check(CLI::ExistingFile);
    command->add_option("--tls-key", judge.tlsKey, "Private key (PEM) of the certificate")
        ->check(CLI::ExistingFile)
        ->needs(cert);
    command->add_option("--delay-ms", judge.delayMs, "Wait this long before every answer (to measure latency)")
        ->check(CLI::Range(0, 60'000));
    return command;
}

CLI::App* AddCatalogueCommand(CLI::App& app, Setup::SetupRequest& request) {
    CLI::App* command = app.add_subcommand("catalogue", "Print the first harvest's page queue in order");
    AddSetupOptions(*command, request);
    return command;
}

CLI::App* AddParseCommand(CLI::App& app, Cli::ParseArgs& parse) {
    CLI::App* command = app.add_subcommand(
        "parse", "Run one site's recipe, or a source format's, over saved pages and print what it accepts");
    CLI::Option* siteOption =
        command->add_option("--site", parse.site, "The site's number, 1 to 56")->check(CLI::Range(1, 56));
    command->add_option("--format", parse.formatName, "A source format's recipe: auto, lines, table or json")
        ->check(CLI::IsMember({"auto", "lines", "table", "json"}))
        ->excludes(siteOption);
    command->add_option("--max-items", parse.maxItems, "Item cap of a source format's page")
        ->check(CLI::PositiveNumber);
    command->add_option("files", parse.files, "Saved pages (standard input when none)");
    command->add_flag("--explain", parse.explain, "Print every candidate with its verdict");
    command->add_flag("--no-exclude", parse.noExclude, "Do not apply the exclusion list");
    AddOption(*command, Setup::ExclusionOption(),
              [&parse](std::string_view value) { parse.exclusionFile = std::string(value); });
    return command;
}

// pool list and pool stats, with what each was given.
struct PoolCommands {
    Cli::PoolListArgs listArgs;
    Cli::PoolStatsArgs statsArgs;
    Cli::PoolRecheckArgs recheckArgs;
    CLI::App* list = nullptr;
    CLI::App* stats = nullptr;
    CLI::App* recheck = nullptr;
};

void AddPoolCommands(CLI::App& app, PoolCommands& pool) {
    CLI::App* command = app.add_subcommand("pool", "Query the proxy pool that harvests and checks fill");
    command->require_subcommand(1);
    pool.list = command->add_subcommand("list", "Print the pool's proxies, filtered and sorted");
    AddOption(*pool.list, Setup::PoolFileOption(),
              [&pool](std::string_view value) { pool.listArgs.poolFile = std::string(value); });
    Cli::AddPoolListOptions(*pool.list, pool.listArgs);
    pool.stats = command->add_subcommand("stats", "Counts by state, anonymity, country and source");
    AddOption(*pool.stats, Setup::PoolFileOption(),
              [&pool](std::string_view value) { pool.statsArgs.poolFile = std::string(value); });
    pool.stats->add_option("--format", pool.statsArgs.format, "txt or json")->check(CLI::IsMember({"txt", "json"}));
    pool.recheck = command->add_subcommand(
        "recheck", "Check what is due: working proxies every 30 min, failing ones backing off 1 h, 2 h ... 24 h");
    AddOption(*pool.recheck, Setup::PoolFileOption(),
              [&pool](std::string_view value) { pool.recheckArgs.poolFile = std::string(value); });
    pool.recheck->add_flag("--demo", pool.recheckArgs.settings.request.demo,
                           "Check against the bundled loopback demo proxies and judge; nothing leaves the machine");
    Cli::AddCheckOptions(*pool.recheck, pool.recheckArgs.settings, true);
}

CLI::App* AddServeCommand(CLI::App& app, Cli::ServeArgs& serve) {
    CLI::App* command = app.add_subcommand("serve", "Serve the proxy pool over a small HTTP API");
    AddSetupOptions(*command, serve.setup);
    AddOption(*command, Setup::PoolFileOption(),
              [&serve](std::string_view value) { Setup::PoolFileOption().apply(serve.setup, value); });
    command->add_option("--listen", serve.listen, "HOST:PORT to listen on (default 127.0.0.1:8899)");
    command->add_option("--token", serve.token, "Require Authorization: Bearer TOKEN (needed off loopback)");
    command->add_option("--harvest-every", serve.harvestEvery,
                        "Harvest into the pool now and then every DURATION (6h, 30m)");
    return command;
}

// A harvest or a serve: both end cleanly on Ctrl-C; the other commands keep the default, immediate end.
[[noreturn]] void RunAndExit(const std::function<int(const std::atomic<bool>&)>& run) {
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
    const int status = run(interrupted);
    // Workers still downloading a list when the harvest ended (Ctrl-C, the stall timer) end
    // with the process and would leave their files behind.
    Net::RemoveLiveTempFiles();
    // Those workers must not meet the library's static destructors on their way out.
    std::fflush(nullptr);
    std::_Exit(status);
}

// Commands that end cleanly on Ctrl-C and return: a check writes what it has, the judge closes
// its port.
int RunStoppable(const std::function<int(const std::atomic<bool>&)>& run) {
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
    const int status = run(interrupted);
    std::fflush(nullptr);
    curl_global_cleanup();
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{std::string(Setup::ProgramSummary)};
    app.require_subcommand(1);
    app.set_version_flag("--version", "harvora-cli " + std::string(Setup::Version));
    Cli::FindArgs find;
    CLI::App* findCommand = AddFindCommand(app, find);
    Cli::CheckArgs check;
    Cli::JudgeArgs judge;
    CLI::App* checkCommand = AddCheckCommand(app, check);
    CLI::App* judgeCommand = AddJudgeCommand(app, judge);
    Setup::SetupRequest catalogue;
    AddCatalogueCommand(app, catalogue);
    Cli::ParseArgs parse;
    CLI::App* parseCommand = AddParseCommand(app, parse);
    PoolCommands pool;
    AddPoolCommands(app, pool);
    Cli::ServeArgs serve;
    CLI::App* serveCommand = AddServeCommand(app, serve);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        const int status = app.exit(error);
        return status == 0 ? Cli::ExitOk : Cli::ExitUsage;
    }

    // A closed pipe shows as a failed write (EPIPE), which the commands report, not as a silent end.
    std::signal(SIGPIPE, SIG_IGN);
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        std::fprintf(stderr, "harvora-cli: the network layer could not start\n");
        return Cli::ExitError;
    }
    if (*findCommand && find.setup.noPool && find.setup.poolFile) {
        std::fprintf(stderr, "harvora-cli: --db and --no-db contradict each other\n");
        return Cli::ExitUsage;
    }
    if (*findCommand) {
        RunAndExit([&find](const std::atomic<bool>& stop) { return Cli::RunFind(find, stop); });
    }
    if (*serveCommand) {
        RunAndExit([&serve](const std::atomic<bool>& stop) { return Cli::RunServe(serve, stop); });
    }
    if (*pool.list) {
        return Cli::RunPoolList(pool.listArgs);
    }
    if (*pool.stats) {
        return Cli::RunPoolStats(pool.statsArgs);
    }
    if (*checkCommand) {
        return RunStoppable([&check](const std::atomic<bool>& stop) { return Cli::RunCheck(check, stop); });
    }
    if (*pool.recheck) {
        return RunStoppable(
            [&pool](const std::atomic<bool>& stop) { return Cli::RunPoolRecheck(pool.recheckArgs, stop); });
    }
    if (*judgeCommand) {
        return RunStoppable([&judge](const std::atomic<bool>& stop) { return Cli::RunJudge(judge, stop); });
    }
    if (*parseCommand) {
        return Cli::RunParse(parse);
    }
    return Cli::RunCatalogue(catalogue);
}
