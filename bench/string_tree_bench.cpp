// CStringTree against std::set<std::string>: inserting and looking up 100k ip:port items.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "store/string_tree.h"

namespace {

// Items() stops at exactly this many distinct texts, and both benchmarks multiply their iteration
// count by it, so the reported rate is per item.
constexpr int kItems = 100'000;

// Distinct "a.b.c.d:port" texts in a scrambled order, the same on every run.
const std::vector<std::string>& Items() {
    // The static local is built on the first call only; each benchmark calls Items() before its
    // timed loop, so making the texts is never timed.
    static const std::vector<std::string> items = [] {
        std::vector<std::string> out;
        out.reserve(kItems);
        std::uint32_t state = 1;
        // Two draws can give the same text, so duplicates are dropped here and the loop may run
        // more than kItems times.
        std::set<std::string> seen;
        while (out.size() < kItems) {
            // Each step multiplies and adds in 32-bit unsigned arithmetic, which wraps, so from
            // the fixed start of 1 the list is identical on every run. The first step's value
            // becomes the four address bytes, e.g. 0x0A000001 gives 10.0.0.1.
            state = state * 1664525u + 1013904223u;
            const std::uint32_t ip = state;
            state = state * 1664525u + 1013904223u;
            // The port comes from the second step's high bits: (state >> 16) % 9000 lies in
            // 0..8999, so ports run from 80 to 9079.
            std::string item = std::to_string(ip >> 24) + "." + std::to_string((ip >> 16) & 255) + "." +
                               std::to_string((ip >> 8) & 255) + "." + std::to_string(ip & 255) + ":" +
                               std::to_string(80 + (state >> 16) % 9000);
            if (seen.insert(item).second) {
                out.push_back(std::move(item));
            }
        }
        return out;
    }();
    return items;
}

// Overloads with one name for both containers let a single template body serve both; the bool
// results go to DoNotOptimize so the calls cannot be dropped.
bool Add(Store::CStringTree& tree, const std::string& item) {
    return tree.Insert(item) != nullptr;
}
bool Add(std::set<std::string>& set, const std::string& item) {
    return set.insert(item).second;
}
bool Has(const Store::CStringTree& tree, const std::string& item) {
    return tree.Lookup(item) != nullptr;
}
bool Has(const std::set<std::string>& set, const std::string& item) {
    return set.find(item) != set.end();
}

template <class Container>
void BM_Insert(benchmark::State& state) {
    const auto& items = Items();
    for (auto _ : state) {
        // A fresh container in each iteration means every insert pass starts empty and the
        // destructor runs inside the timed region.
        Container container;
        for (const std::string& item : items) {
            benchmark::DoNotOptimize(Add(container, item));
        }
        // Tearing the container down is part of a harvest's cost too (the reset before each one).
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}

template <class Container>
void BM_Lookup(benchmark::State& state) {
    const auto& items = Items();
    // Filling happens once, outside the timed loop, so only lookups are timed; every key looked up
    // was inserted, so only hits are measured.
    Container container;
    for (const std::string& item : items) {
        Add(container, item);
    }
    for (auto _ : state) {
        for (const std::string& item : items) {
            benchmark::DoNotOptimize(Has(container, item));
        }
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}

BENCHMARK(BM_Insert<Store::CStringTree>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Insert<std::set<std::string>>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lookup<Store::CStringTree>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lookup<std::set<std::string>>)->Unit(benchmark::kMillisecond);

}  // namespace
