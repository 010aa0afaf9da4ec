// A harvest's items as the pool records them.
#include "setup/pool_items.h"

#include <set>

#include "engine/engine.h"
#include "sources/source_list.h"

namespace Setup {
namespace {

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace

std::optional<std::string> PoolAddress(std::string_view item) {
    const std::size_t colon = item.find(':');
    std::string joined(item);
    if (colon != std::string_view::npos) {
        joined = std::string(TrimBlanks(item.substr(0, colon))) + ":" + std::string(TrimBlanks(item.substr(colon + 1)));
    }
    Check::CheckResult parts;
    if (!Pool::SplitAddress(joined, parts)) {
        return std::nullopt;
    }
    return Pool::AddressOf(parts);
}

std::vector<Pool::HarvestItem> HarvestItems(Engine::EngineState& state) {
    // The same address can be both accepted and held in reserve; the pool counts it once.
    std::set<std::string> unique;
    std::vector<Pool::HarvestItem> items;
    for (const std::string& item : state.HarvestedItems()) {
        std::optional<std::string> address = PoolAddress(item);
        if (!address || !unique.insert(*address).second) {
            continue;
        }
        const std::optional<std::size_t> source = state.SourceOf(item);
        const bool listed = source && *source < state.Options().sources.size();
        const Sources::Protocol protocol = state.ProtocolOf(item).value_or(Sources::Protocol::Http);
        items.push_back({std::move(*address),
                         Sources::ProtocolName(protocol),
                         {listed ? state.Options().sources[*source].name : std::string(CatalogueSource)}});
    }
    return items;
}

}  // namespace Setup
