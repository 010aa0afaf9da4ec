// The names of each listed proxy's sources, for the rows of a list. The first rows look their
// sources up one proxy at a time; once a list has made as many lookups as reading every link of
// the pool would cost, the links are read in one pass and the rest come from memory. A short list
// stays cheap, and a list of a million rows costs one pass instead of a million lookups.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "pool/sqlite.h"

namespace Pool {

class SourceNames {
public:
    // Reads through db, inside the caller's read transaction, so every row sees one state of the file.
    explicit SourceNames(Database& db) : m_db(db) {}
    SourceNames(const SourceNames&) = delete;
    SourceNames& operator=(const SourceNames&) = delete;

    // Appends the proxy's source names in the order of their ids, comma-separated.
    [[nodiscard]] SqlStatus Append(std::int64_t proxyId, std::string& out);

private:
    [[nodiscard]] SqlStatus Prepare();
    [[nodiscard]] SqlStatus ReadAllLinks();
    [[nodiscard]] const std::string* NameOf(std::int64_t sourceId) const;  // nullptr: no such source
    static void AppendName(const std::string* name, bool& first, std::string& out);

    Database& m_db;
    bool m_prepared = false;
    Statement m_oneProxy;                                   // one proxy's source ids
    std::unordered_map<std::int64_t, std::string> m_names;  // its nodes stay put: m_linkSources points into them
    std::int64_t m_maxProxyId = 0;
    std::size_t m_lookups = 0;
    std::size_t m_lookupsBeforeAll = 0;  // 0: the links stay in the file
    // After the read of all links: proxy p's source names are m_linkSources[m_firstLink[p] ..
    // m_firstLink[p + 1]).
    std::vector<std::uint32_t> m_firstLink;
    std::vector<const std::string*> m_linkSources;
};

}  // namespace Pool
