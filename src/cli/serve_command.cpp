// harvora-cli serve: the pool's HTTP API, and harvests into the pool on a schedule.
#include <chrono>
#include <cstdio>
#include <thread>

#include "cli/commands.h"
#include "cli/headless_window.h"
#include "pool/list_query.h"
#include "serve/api_server.h"

namespace Cli {
namespace {

// How often the serving loop looks at Ctrl-C and the schedule.
constexpr std::chrono::milliseconds ServeTick{100};

}  // namespace

int RunServe(const ServeArgs& args, const std::atomic<bool>& interrupted) {
    Serve::ServeOptions options;
    if (auto error = Serve::ParseListen(args.listen, options.listen)) {
        std::fprintf(stderr, "harvora-cli: serve: %s\n", error->c_str());
        return ExitUsage;
    }
    std::optional<std::chrono::seconds> harvestEvery;
    if (args.harvestEvery) {
        harvestEvery = Pool::ParseDuration(*args.harvestEvery);
        if (!harvestEvery) {
            std::fprintf(stderr, "harvora-cli: serve: bad --harvest-every: expected a duration such as 6h or 30m\n");
            return ExitUsage;
        }
    }
    options.token = args.token;
    options.pool = Setup::PoolPath(args.setup);
    std::string error;
    auto server = Serve::ApiServer::Start(options, error);
    if (!server) {
        std::fprintf(stderr, "harvora-cli: serve: %s\n", error.c_str());
        return ExitError;
    }
    const bool v6 = options.listen.host.find(':') != std::string::npos;
    std::fprintf(stderr, "Serving %s on http://%s%s%s:%d/ (Ctrl-C ends)\n", options.pool.c_str(), v6 ? "[" : "",
                 options.listen.host.c_str(), v6 ? "]" : "", server->Port());

    // The first harvest runs at once: a fresh pool has nothing to serve.
    auto nextHarvest = std::chrono::steady_clock::now();
    while (!interrupted.load()) {
        if (harvestEvery && std::chrono::steady_clock::now() >= nextHarvest) {
            Setup::HarvestSetup setup;
            if (auto failed = Setup::PrepareHarvest(args.setup, setup)) {
                std::fprintf(stderr, "harvora-cli: serve: harvest: %s\n", failed->c_str());
            } else {
                HeadlessWindow window(nullptr);
                std::vector<Pool::HarvestItem> harvested;
                if (HarvestOnce(setup, window, harvested, interrupted) &&
                    RecordHarvest(options.pool, harvested, false)) {
                    server->PoolChanged();
                }
            }
            nextHarvest = std::chrono::steady_clock::now() + *harvestEvery;
        }
        std::this_thread::sleep_for(ServeTick);
    }
    server->Stop();
    std::fprintf(stderr, "harvora-cli: serve: stopped\n");
    return ExitOk;
}

}  // namespace Cli
