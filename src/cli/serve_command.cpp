// harvora-cli serve: the pool's HTTP API, with harvests and rechecks into the pool on schedules.
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "cli/commands.h"
#include "cli/headless_window.h"
#include "pool/list_query.h"
#include "serve/api_server.h"
#include "serve/token_source.h"

namespace Cli {
namespace {

// How often the serving loop looks at Ctrl-C and the schedules.
constexpr std::chrono::milliseconds ServeTick{100};

using Clock = std::chrono::steady_clock;

// serve's rechecks: one round at a time on a thread of its own, so that the serving loop and its
// harvests go on while a round runs. A round that outlasts the period delays the next one, never
// overlaps it. Stop ends a running round early (what it checked is recorded) and waits for it.
class RecheckSchedule {
public:
    RecheckSchedule(std::filesystem::path pool, Setup::CheckRequest request, std::chrono::seconds every,
                    Serve::ApiServer& server)
        : m_pool(std::move(pool)), m_request(std::move(request)), m_every(every), m_server(server) {}
    RecheckSchedule(const RecheckSchedule&) = delete;
    RecheckSchedule& operator=(const RecheckSchedule&) = delete;
    ~RecheckSchedule() { Stop(); }

    // Starts a round when one is due and none is running.
    void Tick(Clock::time_point now) {
        if (m_running.load() || now < m_next) {
            return;
        }
        if (m_thread.joinable()) {
            m_thread.join();
        }
        m_next = now + m_every;
        m_running.store(true);
        m_thread = std::thread([this] {
            const RecheckRound round = RecheckDue(m_pool, m_request, m_stop);
            if (round.checked + round.skipped > 0) {
                std::fprintf(stderr, "Recheck: %zu due, %zu checked, %zu working, %zu skipped\n", round.due,
                             round.checked, round.working, round.skipped);
                m_server.PoolChanged();
            }
            m_running.store(false);
        });
    }

    void Stop() {
        m_stop.store(true);
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }

private:
    std::filesystem::path m_pool;
    Setup::CheckRequest m_request;
    std::chrono::seconds m_every;
    Serve::ApiServer& m_server;
    Clock::time_point m_next{};  // the first round starts at once: things may be due already
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// A duration option, or a message naming it.
std::optional<std::string> ReadPeriod(const std::optional<std::string>& value, const char* option,
                                      std::optional<std::chrono::seconds>& period) {
    if (!value) {
        return std::nullopt;
    }
    period = Pool::ParseDuration(*value);
    if (!period || period->count() <= 0) {
        return std::string("bad ") + option + ": expected a duration such as 6h or 30m";
    }
    return std::nullopt;
}

}  // namespace

int RunServe(const ServeArgs& args, const std::atomic<bool>& interrupted) {
    // Each of the API's request threads would get an arena of its own from glibc's malloc (up to
    // eight a core), and an arena keeps what its thread's largest answers once took: under load RSS
    // climbed from 16 to 36 MB in two minutes and stayed there. One arena a core, as many as can run
    // at once, holds it near 20 MB at the same rate.
    (void)mallopt(M_ARENA_MAX, static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
    Serve::ServeOptions options;
    if (auto error = Serve::ParseListen(args.listen, options.listen)) {
        std::fprintf(stderr, "harvora-cli: serve: %s\n", error->c_str());
        return ExitUsage;
    }
    std::optional<std::chrono::seconds> harvestEvery, recheckEvery;
    for (const auto& error : {ReadPeriod(args.harvestEvery, "--harvest-every", harvestEvery),
                              ReadPeriod(args.recheckEvery, "--recheck-every", recheckEvery)}) {
        if (error) {
            std::fprintf(stderr, "harvora-cli: serve: %s\n", error->c_str());
            return ExitUsage;
        }
    }
    if (auto error = Serve::ChooseToken(args.token, args.tokenFile, std::getenv(Serve::TokenVariable), options.token)) {
        std::fprintf(stderr, "harvora-cli: serve: %s\n", error->c_str());
        return ExitError;
    }
    options.pool = ChosenPool(args.setup.poolFile, args.setup.demo);
    std::string error;
    auto server = Serve::ApiServer::Start(options, error);
    if (!server) {
        std::fprintf(stderr, "harvora-cli: serve: %s\n", error.c_str());
        return ExitError;
    }
    const bool v6 = options.listen.host.find(':') != std::string::npos;
    std::fprintf(stderr, "Serving %s on http://%s%s%s:%d/ (Ctrl-C ends)\n", options.pool.c_str(), v6 ? "[" : "",
                 options.listen.host.c_str(), v6 ? "]" : "", server->Port());

    std::optional<RecheckSchedule> rechecks;
    if (recheckEvery) {
        Setup::CheckRequest request;
        request.demo = args.setup.demo;  // the demo's pool is checked against the demo's proxies
        rechecks.emplace(options.pool, request, *recheckEvery, *server);
    }
    // The first harvest runs at once: a fresh pool has nothing to serve.
    auto nextHarvest = Clock::now();
    while (!interrupted.load()) {
        if (rechecks) {
            rechecks->Tick(Clock::now());
        }
        if (harvestEvery && Clock::now() >= nextHarvest) {
            Setup::HarvestSetup setup;
            if (auto failed = Setup::PrepareHarvest(args.setup, setup)) {
                std::fprintf(stderr, "harvora-cli: serve: harvest: %s\n", failed->c_str());
            } else {
                PrintSetupWarnings(setup);
                HeadlessWindow window(nullptr);
                Setup::HarvestList harvested;
                if (HarvestOnce(setup, window, &harvested, interrupted) &&
                    RecordHarvest(options.pool, harvested, false)) {
                    server->PoolChanged();
                }
            }
            nextHarvest = Clock::now() + *harvestEvery;
        }
        std::this_thread::sleep_for(ServeTick);
    }
    if (rechecks) {
        rechecks->Stop();
    }
    server->Stop();
    std::fprintf(stderr, "harvora-cli: serve: stopped\n");
    return ExitOk;
}

}  // namespace Cli
