// The whole demo harvest, from Find to "Finished", against its timer floor: the first dispatch
// after 100 ms, one dispatch tick of 20 ms per page, and the finish tick 20 ms after the last.
// Run with and without latency injected into every page of the loopback web.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

#include "cli/headless_window.h"
#include "engine/engine.h"
#include "hundred_thousand_pages.h"
#include "setup/harvest_setup.h"
#include "testweb/server.h"

namespace {

void DemoHarvest(benchmark::State& bench) {
    const auto latency = std::chrono::milliseconds(bench.range(0));
    int pages = 0;
    for (auto _ : bench) {
        Setup::HarvestSetup setup;
        Setup::SetupRequest request;
        request.demo = true;
        if (auto error = Setup::PrepareHarvest(request, setup)) {
            bench.SkipWithError(error->c_str());
            return;
        }
        setup.demoWeb->SetLatency(latency);
        Cli::HeadlessWindow window(nullptr);
        Engine::HarvestEngine engine(window, setup.options);
        engine.StartExclusionLoader(setup.exclusionFile).wait();
        const std::atomic<bool> never{false};
        engine.OnFind();
        window.Run(engine, never);
        pages = engine.State().Counters().ProgressMax;
        bench.counters["items"] = static_cast<double>(window.Rows().size());
    }
    const double floorSeconds = (100 + 20.0 * pages + 20) / 1000.0;
    bench.counters["pages"] = pages;
    bench.counters["floor_s"] = floorSeconds;
}

BENCHMARK(DemoHarvest)->Arg(0)->Arg(200)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(2);

long PeakRssKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::atol(line.c_str() + 6);
        }
    }
    return 0;
}

// A harvest that accepts 100,000 items: 50 extra pages of 2,000 new addresses each, served as
// plain lists at the compressed-list address (which reads plain files as they are). Reports the
// process's peak resident memory.
void HundredThousandItems(benchmark::State& bench) {
    for (auto _ : bench) {
        TestWeb::Server web;
        Engine::EngineOptions options;
        options.fetch.proxy = web.ProxyUrl();
        options.retryPause = std::chrono::milliseconds(1);
        Bench::ServeHundredThousandItems(web, options, 77, 8080);
        Cli::HeadlessWindow window(nullptr);
        Engine::HarvestEngine engine(window, options);
        const std::atomic<bool> never{false};
        engine.OnFind();
        window.Run(engine, never);
        bench.counters["items"] = static_cast<double>(window.Rows().size());
    }
    bench.counters["peak_rss_MiB"] = static_cast<double>(PeakRssKiB()) / 1024.0;
}

BENCHMARK(HundredThousandItems)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
