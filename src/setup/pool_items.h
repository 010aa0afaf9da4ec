// What a finished harvest hands to the proxy pool, the same for the window and the command line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pool/pool_store.h"

namespace Engine {
class EngineState;
}

namespace Setup {

// The source recorded for the catalogue's sites, which the engine does not tell apart per item.
inline constexpr std::string_view CatalogueSource = "catalogue";

// Every item of a finished harvest accepted or held in reserve, shown or not, once by its pool
// address (a page's "1.2.3.4:080" and another's "1.2.3.4:80" are one proxy), with the protocol and
// name of the source that listed it first, in the engine's address order. Each item is kept as its
// address text and an 8-byte record, in blocks that are never moved as the list grows, so that a
// harvest of millions reaches the pool, or the window's recording thread, without a record of
// strings built per item, a sorted copy, or a buffer reallocated at twice its size.
class HarvestList final : public Pool::HarvestFeed {
public:
    // The longest proxy address is a bracketed IPv6 one with its port (47 bytes); a longer text is
    // no proxy and is left out, which keeps an item's record in 8 bytes.
    static constexpr std::size_t MaxAddressBytes = 255;

    HarvestList() = default;
    // Read in one pass over the engine's items, in one hold of its item lock.
    [[nodiscard]] static HarvestList Of(Engine::EngineState& state);

    std::size_t Size() const override { return m_items.size(); }
    Pool::HarvestEntry Entry(std::size_t index) const override;

private:
    struct Origin {
        std::string name;
        std::string protocol;
    };
    struct Item {
        std::uint64_t offset : 39;  // in m_text's blocks: up to 512 GiB, past any harvest this machine can hold
        std::uint64_t shared : 1;   // its address may be another item's too (written otherwise, or reserved)
        std::uint64_t length : 8;
        std::uint64_t origin : 16;  // index in m_origins: 0 the catalogue, i + 1 the harvest's source i
    };

    void Add(std::string_view address, std::size_t origin, bool shared);
    // Drops the later items of an address that several items share, keeping the first.
    void DropRepeats();

    // Address text in blocks of this size; an address never spans two.
    static constexpr std::size_t TextBlockBytes = std::size_t{1} << 20;

    std::vector<std::string> m_text;  // every item's address, one after another
    std::deque<Item> m_items;
    std::vector<Origin> m_origins;
};

// The pool's key of a harvested "address:port" ("1.2.3.4 : 80" as a page may space it gives
// "1.2.3.4:80"); nothing for a text that is not an address and port.
[[nodiscard]] std::optional<std::string> PoolAddress(std::string_view item);

}  // namespace Setup
