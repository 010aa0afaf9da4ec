// A harvest's items as the pool records them.
#include "setup/pool_items.h"

#include <unordered_map>
#include <utility>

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

// Whether item is its own pool address, told without building one (nearly every harvested item
// is): a host without blanks, colons or brackets, one colon, and a port of 1 to 65535 written
// without leading zeros. Anything else goes the long way, through PoolAddress.
bool IsPoolAddress(std::string_view item) {
    const std::size_t colon = item.find(':');
    if (colon == 0 || colon == std::string_view::npos) {
        return false;
    }
    const std::string_view host = item.substr(0, colon);
    const std::string_view port = item.substr(colon + 1);
    if (host.front() == '[' || host.find_first_of(" \t") != std::string_view::npos || port.empty() || port.size() > 5 ||
        port.front() == '0') {
        return false;
    }
    unsigned value = 0;
    for (const char digit : port) {
        if (digit < '0' || digit > '9') {
            return false;
        }
        value = value * 10 + static_cast<unsigned>(digit - '0');
    }
    return value <= 65535;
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

HarvestList HarvestList::Of(Engine::EngineState& state) {
    HarvestList list;
    const std::vector<Sources::Source>& sources = state.Options().sources;
    list.m_origins.reserve(sources.size() + 1);
    list.m_origins.push_back({std::string(CatalogueSource), Sources::ProtocolName(Sources::Protocol::Http)});
    for (const Sources::Source& source : sources) {
        list.m_origins.push_back({source.name, Sources::ProtocolName(source.protocol)});
    }
    state.VisitHarvested([&](const Engine::HarvestedItem& item) {
        const std::size_t origin = item.source && *item.source < sources.size() ? *item.source + 1 : 0;
        // The tree holds each text once, so only an item written otherwise or a reserved one can
        // share its address with another.
        if (IsPoolAddress(item.text)) {
            list.Add(item.text, origin, item.reserved);
        } else if (const std::optional<std::string> address = PoolAddress(item.text)) {
            list.Add(*address, origin, true);
        }
    });
    list.DropRepeats();
    return list;
}

void HarvestList::Add(std::string_view address, std::size_t origin, bool shared) {
    if (address.size() > MaxAddressBytes) {
        return;
    }
    if (m_text.empty() || m_text.back().size() + address.size() > TextBlockBytes) {
        m_text.emplace_back().reserve(TextBlockBytes);
    }
    std::string& block = m_text.back();
    m_items.push_back({(m_text.size() - 1) * TextBlockBytes + block.size(), shared ? 1u : 0u, address.size(), origin});
    block.append(address);
}

void HarvestList::DropRepeats() {
    // Each address that an item marked shared has, and whether its first item was met yet.
    std::unordered_map<std::string_view, bool> met;
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        if (m_items[i].shared) {
            met.try_emplace(Entry(i).address, false);
        }
    }
    if (met.empty()) {
        return;
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        const auto shared = met.find(Entry(i).address);
        if (shared == met.end() || !std::exchange(shared->second, true)) {
            m_items[kept++] = m_items[i];
        }
    }
    m_items.resize(kept);
}

Pool::HarvestEntry HarvestList::Entry(std::size_t index) const {
    const Item& item = m_items[index];
    const Origin& origin = m_origins[item.origin];
    const std::string& block = m_text[item.offset / TextBlockBytes];
    return {std::string_view(block).substr(item.offset % TextBlockBytes, item.length), origin.protocol,
            std::span<const std::string>(&origin.name, 1)};
}

}  // namespace Setup
