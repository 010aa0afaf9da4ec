// Where accepted candidates go: the harvest's shared lists. The engine implements it under its
// item-list lock; the command line's recipe debugger implements it over a private tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace Parse {

class ItemSink {
public:
    virtual ~ItemSink() = default;
    // One step: look the item up in the address tree; if absent insert it and append it to the
    // new-item list. False when the tree already held it.
    virtual bool AcceptNew(const std::string& item) = 0;
    // One step: if the address tree does not hold the item, append it to the reserve list
    // (without inserting it). False when the tree already held it.
    virtual bool ReserveNew(const std::string& item) = 0;
    // AcceptNew for items in order, until maxTaken of them were taken: taken[i] says whether
    // items[i] was. Returns how many items were offered (all of them unless maxTaken stopped it).
    // A sink with a lock takes the whole batch in one hold of it.
    virtual std::size_t AcceptNewBatch(std::span<const std::string* const> items, std::span<std::uint8_t> taken,
                                       std::size_t maxTaken) {
        std::size_t accepted = 0;
        std::size_t offered = 0;
        for (; offered < items.size() && accepted < maxTaken; ++offered) {
            taken[offered] = AcceptNew(*items[offered]) ? 1 : 0;
            accepted += taken[offered];
        }
        return offered;
    }
};

}  // namespace Parse
