// Turns the user's choices into engine options, with clear messages for what cannot be used.
#include "setup/harvest_setup.h"

#include <system_error>

#include "pool/pool_store.h"
#include "setup/data_files.h"
#include "store/exclusion_table.h"
#include "testweb/server.h"
#include "testweb/test_authority.h"
#include "testweb/tls_server.h"

namespace Setup {

HarvestSetup::HarvestSetup() = default;
HarvestSetup::HarvestSetup(HarvestSetup&&) noexcept = default;
HarvestSetup& HarvestSetup::operator=(HarvestSetup&&) noexcept = default;
HarvestSetup::~HarvestSetup() = default;

// An explicit pool file wins even in the demo. Otherwise the demo writes beside the default pool
// under its own name, so a default of /x/pool.sqlite gives /x/demo-pool.sqlite and the user's pool
// is untouched; an empty default is passed on as is.
PoolChoice ChoosePool(const std::optional<std::filesystem::path>& poolFile, bool demo) {
    if (poolFile) {
        return {*poolFile, {}};
    }
    std::filesystem::path file = Pool::DefaultPoolPath();
    if (!demo || file.empty()) {
        return {std::move(file), {}};
    }
    file.replace_filename("demo-pool.sqlite");
    return {file, "The demo records into a pool of its own: " + file.string()};
}

std::optional<std::string> PrepareHarvest(const SetupRequest& request, HarvestSetup& setup) {
    std::error_code ignored;
    // A named sites file that fails is fatal; a found sites.toml that fails only warns, since the
    // built-in sites remain.
    if (request.sitesFile) {
        if (auto error = Engine::LoadSiteConfig(*request.sitesFile, setup.options.sites)) {
            return error;
        }
    } else if (const auto standard = FindDataFile("sites.toml")) {
        if (auto error = Engine::LoadSiteConfig(*standard, setup.options.sites)) {
            setup.warnings.push_back(*error + " (using the built-in sites)");
        }
    }

    // A named exclusion list must be a regular file; a found one is taken as is; with neither,
    // nothing is excluded and the user is told.
    if (request.exclusionFile) {
        setup.exclusionFile = *request.exclusionFile;
        if (!std::filesystem::is_regular_file(setup.exclusionFile, ignored)) {
            return "cannot read the exclusion list " + setup.exclusionFile.string();
        }
    } else if (const auto standard = FindDataFile("exclude.txt")) {
        setup.exclusionFile = *standard;
    } else {
        setup.warnings.push_back(NotFoundText("exclude.txt") + ": nothing is excluded");
    }
    // Problems in the chosen list are only warnings; harvesting goes on with it.
    if (!setup.exclusionFile.empty()) {
        const std::vector<std::string> problems = Store::ExclusionFileProblems(setup.exclusionFile);
        setup.warnings.insert(setup.warnings.end(), problems.begin(), problems.end());
    }

    setup.options.catalogue = !request.noCatalogue;
    setup.options.fetch.proxy = request.proxy;
    if (request.caFile) {
        setup.options.fetch.caFile = request.caFile->string();
    }
    // In demo mode a found sources.toml is skipped, so only a named file's sources join the demo;
    // the second argument tells the reader whether the user named it.
    const auto sourcesFile = request.sourcesFile ? request.sourcesFile : FindDataFile("sources.toml");
    if (!request.noSources && sourcesFile && (request.sourcesFile || !request.demo)) {
        const Sources::SourceList list = Sources::ReadSourceList(*sourcesFile, request.sourcesFile.has_value());
        for (const std::string& error : list.errors) {
            setup.warnings.push_back(error + " (skipped)");
        }
        setup.options.sources = list.sources;
    }
    if (request.demo) {
        const auto demoRoot = FindDataFile("demo");
        if (!demoRoot || !std::filesystem::is_directory(*demoRoot, ignored)) {
            return "the demo pages are missing: " + NotFoundText("demo");
        }
        TestWeb::ServerOptions web;
        web.root = *demoRoot;
        setup.demoWeb = std::make_unique<TestWeb::Server>(web);
        if (!setup.demoWeb->Running()) {
            return "the demo web could not start: " + setup.demoWeb->Error();
        }
        // Every fetch goes through the demo web, overriding any proxy the user gave.
        setup.options.fetch.proxy = setup.demoWeb->ProxyUrl();
        if (auto error = StartDemoHttps(web.root, *setup.demoWeb, setup.demoHttps)) {
            return error;
        }
        // A user's authority file is kept; otherwise only the demo's own test authority is
        // trusted.
        if (!request.caFile) {
            setup.options.fetch.caFile = setup.demoHttps.authority->CaFile().string();
        }
        // The demo's sources replace those of a found sources.toml, but never a file the user
        // named.
        if (!request.noSources && !request.sourcesFile) {
            setup.options.sources = DemoSources(web.root);
        }
    }
    return std::nullopt;
}

// Nothing to do only when both the catalogue and the sources are off or empty.
std::optional<std::string> NothingToHarvest(const HarvestSetup& setup) {
    if (setup.options.catalogue || !setup.options.sources.empty()) {
        return std::nullopt;
    }
    return std::string("--no-catalogue leaves nothing to harvest: no sources (--sources FILE, or a sources.toml)");
}

}  // namespace Setup
