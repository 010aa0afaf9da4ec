// Where accepted candidates go: the harvest's shared lists. The engine implements it under its
// item-list lock; the command line's recipe debugger implements it over a private tree.
#pragma once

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
};

}  // namespace Parse
