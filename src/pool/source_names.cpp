// Sources by proxy: looked up one at a time, then read in one pass when a list goes on.
#include "pool/source_names.h"

namespace Pool {
namespace {

// What one lookup costs against reading one link in the pass over all of them (about 0.75 µs
// against 0.15 µs, measured over a pool of a million): the pass is made once the lookups have cost
// as much, so a list never pays more than twice the cheaper way.
constexpr std::int64_t LookupCostInLinks = 5;
// The pass over all links keeps 8 bytes a link and 4 a proxy id, at most 96 MB at this bound: past
// this many of either, the sources are looked up one proxy at a time for the whole list instead
// (slower, never larger).
constexpr std::int64_t MaxLinksInMemory = 8'000'000;

}  // namespace

SqlStatus SourceNames::Prepare() {
    m_prepared = true;
    Statement names;
    SqlStatus status = m_db.Prepare("SELECT id, name FROM source", names);
    if (!status.Ok()) {
        return status;
    }
    int code = SQLITE_ROW;
    while ((code = names.Step()) == SQLITE_ROW) {
        m_names.emplace(names.Int(0), names.Text(1));
    }
    if (code != SQLITE_DONE) {
        return m_db.LastError(code);
    }
    if (status = m_db.Prepare("SELECT source_id FROM proxy_source WHERE proxy_id = ?1", m_oneProxy); !status.Ok()) {
        return status;
    }
    // The largest proxy id stands in for the number of links (about one a proxy): unlike a count
    // it costs one step down the index.
    m_maxProxyId = m_db.QueryInt("SELECT coalesce(max(proxy_id), 0) FROM proxy_source").value_or(0);
    if (m_maxProxyId > 0 && m_maxProxyId <= MaxLinksInMemory) {
        m_lookupsBeforeAll = static_cast<std::size_t>(m_maxProxyId / LookupCostInLinks) + 1;
    }
    return {};
}

SqlStatus SourceNames::ReadAllLinks() {
    Statement links;
    // The key (proxy_id, source_id) gives the links grouped by proxy, each group in source order.
    if (SqlStatus status =
            m_db.Prepare("SELECT proxy_id, source_id FROM proxy_source ORDER BY proxy_id, source_id", links);
        !status.Ok()) {
        return status;
    }
    std::vector<std::uint32_t> firstLink(static_cast<std::size_t>(m_maxProxyId) + 2, 0);
    std::vector<const std::string*> linkSources;
    linkSources.reserve(static_cast<std::size_t>(m_maxProxyId));
    int code = SQLITE_ROW;
    while ((code = links.Step()) == SQLITE_ROW) {
        const std::int64_t proxyId = links.Int(0);
        if (proxyId < 1 || proxyId > m_maxProxyId || linkSources.size() >= MaxLinksInMemory) {
            return {};  // written since the bound was read, or more than fit: keep looking up one by one
        }
        ++firstLink[static_cast<std::size_t>(proxyId) + 1];
        linkSources.push_back(NameOf(links.Int(1)));
    }
    if (code != SQLITE_DONE) {
        return m_db.LastError(code);
    }
    for (std::size_t i = 1; i < firstLink.size(); ++i) {
        firstLink[i] += firstLink[i - 1];
    }
    m_firstLink = std::move(firstLink);
    m_linkSources = std::move(linkSources);
    return {};
}

const std::string* SourceNames::NameOf(std::int64_t sourceId) const {
    const auto name = m_names.find(sourceId);
    return name == m_names.end() ? nullptr : &name->second;
}

void SourceNames::AppendName(const std::string* name, bool& first, std::string& out) {
    if (name == nullptr) {
        return;  // a link without its source: a foreign edit of the file; the row keeps the rest
    }
    if (!first) {
        out += ',';
    }
    first = false;
    out += *name;
}

SqlStatus SourceNames::Append(std::int64_t proxyId, std::string& out) {
    if (!m_prepared) {
        if (SqlStatus status = Prepare(); !status.Ok()) {
            return status;
        }
    }
    if (m_firstLink.empty() && m_lookupsBeforeAll > 0 && ++m_lookups == m_lookupsBeforeAll) {
        if (SqlStatus status = ReadAllLinks(); !status.Ok()) {
            return status;
        }
    }
    bool first = true;
    if (!m_firstLink.empty()) {
        if (proxyId > 0 && static_cast<std::size_t>(proxyId) + 1 < m_firstLink.size()) {
            const std::size_t id = static_cast<std::size_t>(proxyId);
            for (std::uint32_t link = m_firstLink[id]; link < m_firstLink[id + 1]; ++link) {
                AppendName(m_linkSources[link], first, out);
            }
        }
        return {};
    }
    m_oneProxy.Bind(1, proxyId);
    int code = SQLITE_ROW;
    while ((code = m_oneProxy.Step()) == SQLITE_ROW) {
        AppendName(NameOf(m_oneProxy.Int(0)), first, out);
    }
    m_oneProxy.Reset();
    return code == SQLITE_DONE ? SqlStatus{} : m_db.LastError(code);
}

}  // namespace Pool
