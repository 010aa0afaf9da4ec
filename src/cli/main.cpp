// harvora-cli: the harvester without a window.
#include <curl/curl.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <csignal>
#include <cstdio>

#include "cli/commands.h"

namespace {

std::atomic<bool> interrupted{false};

void OnInterrupt(int) { interrupted.store(true); }

void AddSetupOptions(CLI::App& command, Cli::SetupRequest& setup) {
    command.add_option("--sites", setup.sitesFile, "Site configuration (TOML); default: sites.toml beside the program")
        ->check(CLI::ExistingFile);
    command.add_option("--exclude", setup.exclusionFile, "Excluded ranges; default: exclude.txt beside the program")
        ->check(CLI::ExistingFile);
    command.add_option("--proxy", setup.proxy, "HTTP proxy for every request (default: $http_proxy)");
    command.add_flag("--demo", setup.demo, "Harvest the bundled offline demo web instead of the internet");
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Harvora: collects the addresses of public HTTP proxy servers"};
    app.require_subcommand(1);

    Cli::FindArgs find;
    CLI::App* findCommand = app.add_subcommand("find", "Run one harvest and print or save the list");
    AddSetupOptions(*findCommand, find.setup);
    findCommand->add_option("-o,--output", find.output, "Save the list to FILE (CR LF lines) instead of printing it");
    findCommand->add_flag("-q,--quiet", find.quiet, "Print nothing but errors");

    Cli::SetupRequest catalogue;
    CLI::App* catalogueCommand = app.add_subcommand("catalogue", "Print the first harvest's page queue in order");
    AddSetupOptions(*catalogueCommand, catalogue);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        const int status = app.exit(error);
        return status == 0 ? Cli::ExitOk : Cli::ExitUsage;
    }

    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        std::fprintf(stderr, "harvora-cli: the network layer could not start\n");
        return Cli::ExitError;
    }
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);

    if (*findCommand)
        return Cli::RunFind(find, interrupted);
    return Cli::RunCatalogue(catalogue);
}
