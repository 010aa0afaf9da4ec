// A harvest's items as the pool records them.
#include "setup/pool_items.h"

#include <algorithm>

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
    const std::vector<Sources::Source>& sources = state.Options().sources;
    std::vector<Pool::HarvestItem> items;
    {
        const std::vector<Engine::HarvestedItem> harvested = state.HarvestedItems();
        items.reserve(harvested.size());
        for (const Engine::HarvestedItem& item : harvested) {
            std::optional<std::string> address = PoolAddress(item.text);
            if (!address) {
                continue;
            }
            const Sources::Source* source =
                item.source && *item.source < sources.size() ? &sources[*item.source] : nullptr;
            items.push_back({std::move(*address),
                             Sources::ProtocolName(source ? source->protocol : Sources::Protocol::Http),
                             {source ? source->name : std::string(CatalogueSource)}});
        }
    }
    // The same address can be both accepted and held in reserve, or written two ways ("1.2.3.4
    // :80"); the pool counts it once, with the first one's source.
    const auto byAddress = [](const Pool::HarvestItem& a, const Pool::HarvestItem& b) { return a.address < b.address; };
    std::stable_sort(items.begin(), items.end(), byAddress);
    items.erase(
        std::unique(items.begin(), items.end(),
                    [](const Pool::HarvestItem& a, const Pool::HarvestItem& b) { return a.address == b.address; }),
        items.end());
    return items;
}

}  // namespace Setup
