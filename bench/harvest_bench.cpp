// The whole demo harvest, from Find to "Finished", against its timer floor: the first dispatch
// after 100 ms, one dispatch tick of 20 ms per page, and the finish tick 20 ms after the last.
// Run with and without latency injected into every page of the loopback web.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <atomic>
#include <chrono>

#include "cli/harvest_setup.h"
#include "cli/headless_window.h"
#include "engine/engine.h"
#include "testweb/server.h"

namespace {

void DemoHarvest(benchmark::State& bench) {
    const auto latency = std::chrono::milliseconds(bench.range(0));
    int pages = 0;
    for (auto _ : bench) {
        Cli::HarvestSetup setup;
        Cli::SetupRequest request;
        request.demo = true;
        if (auto error = Cli::PrepareHarvest(request, setup)) {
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
    bench.counters["x_floor"] = benchmark::Counter(floorSeconds * static_cast<double>(bench.iterations()),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(DemoHarvest)->Arg(0)->Arg(200)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
