// Expands the catalogue in ten passes. A paged entry is a path template whose marker is
// replaced, in each pass of its range, by a text formatted from the pass number.
#include "engine/catalogue.h"

#include <cstdio>
#include <functional>

namespace Engine {
namespace {

// The format must take exactly one int. snprintf cuts the text at 31 characters and always
// terminates it.
std::string Format(const char* format, int value) {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Every occurrence of marker in path replaced by replacement. Only the path is rewritten: a
// configured host that happens to hold the marker stays intact.
std::string ReplaceMarker(std::string path, const std::string& marker, const std::string& replacement) {
    // Copies the text before each match and then the replacement, and resumes after the match, so
    // a replacement that holds the marker is not scanned again. For example, "/proxy.html" with
    // ".html" replaced by "3.html" gives "/proxy3.html".
    std::string out;
    std::size_t from = 0;
    for (std::size_t at; (at = path.find(marker, from)) != std::string::npos; from = at + marker.size()) {
        out.append(path, from, at - from).append(replacement);
    }
    return out.append(path, from);
}

// site indexes the configured hosts, and cls is the character written before "##".
// firstPass..lastPass is the inclusive range of passes that add this entry.
struct PagedEntry {
    int site;
    char cls;
    const char* path;
    const char* marker;
    std::function<std::string(int)> replacement;  // of the pass number
    int firstPass;
    int lastPass;
};

// Collects "<cls>##<address>" entries in call order. That order is the order the catalogue
// returns.
class Expansion {
public:
    explicit Expansion(const SiteConfig& sites) : m_sites(sites) {}

    void Single(int site, char cls, const std::string& path) { Add(cls, "http://" + m_sites.hosts[site] + path); }
    // Site 45's page is handed to the fetcher without a scheme.
    void SchemeLess(int site, char cls, const std::string& path) { Add(cls, m_sites.hosts[site] + path); }
    void OnHost(const std::string& host, char cls, const std::string& path) { Add(cls, "http://" + host + path); }

    // Passes outside the range add nothing, which lets the loop below call an entry in every pass.
    void Paged(const PagedEntry& entry, int pass) {
        if (pass < entry.firstPass || pass > entry.lastPass) {
            return;
        }
        Single(entry.site, entry.cls, ReplaceMarker(entry.path, entry.marker, entry.replacement(pass)));
    }

    std::vector<std::string> Take() { return std::move(m_entries); }

private:
    void Add(char cls, const std::string& address) { m_entries.push_back(std::string(1, cls) + "##" + address); }

    const SiteConfig& m_sites;
    std::vector<std::string> m_entries;
};

// The pass is mapped to scale * pass + offset before formatting. For example, Fmt("%d", 200, -200)
// gives 0 for pass 1 and 1800 for pass 10.
auto Fmt(const char* format, int scale = 1, int offset = 0) {
    return [=](int pass) { return Format(format, scale * pass + offset); };
}

}  // namespace

std::vector<std::string> ExpandCatalogue(const SiteConfig& sites) {
    const PagedEntry site1{1, '1', "/proxy.html", ".html", Fmt("%d.html"), 1, 10};
    const PagedEntry site2{2, '3', "/page.html", ".html", Fmt("%d.html"), 1, 5};
    // Passes 2..10 give 3..11 as "proxy-03.htm".."proxy-11.htm", and site3High's passes 1..4 give
    // 12..15.
    const PagedEntry site3Low{3, '1', "/proxy/proxy-.htm", ".htm", Fmt("%02d.htm", 1, 1), 2, 10};
    const PagedEntry site3High{3, '1', "/proxy/proxy-.htm", ".htm", Fmt("%2d.htm", 1, 11), 1, 4};
    // The marker ".htm" is dropped along with the number: pass 2 gives "/index.php?start=101" and
    // pass 10 gives 501. site9High's passes 1..4 give 601..751.
    const PagedEntry site9Low{9, '2', "/index.php?start=.htm", ".htm", Fmt("%d", 50, 1), 2, 10};
    const PagedEntry site9High{9, '2', "/index.php?start=.htm", ".htm", Fmt("%d", 50, 551), 1, 4};
    const PagedEntry site13{13, '3', "/index.php?menu=anonproxys&page=.html", ".html", Fmt("%d"), 1, 5};
    const PagedEntry site17{17, '3', "/proxy/?start=.html", ".html", Fmt("%d", 200, -200), 1, 10};
    const PagedEntry site25{25, '3', "/page.html", ".html", Fmt("%d.html"), 1, 5};
    const PagedEntry site27{27, '3', "/e-proxy.htm?pages=.html", ".html", Fmt("%d"), 1, 10};
    const PagedEntry site33{33, '3', "/proxybyPerformance.php?offset=.html", ".html", Fmt("%d", 25, -25), 1, 10};
    const PagedEntry site37{37, '3', "/proxy/index.php?lphydo=list&port=&type=&country=&page=.html", ".html", Fmt("%d"),
                            1,  10};
    // The marker ".htm" matches inside ".html", so pass 3 gives "/proxy3.html".
    const PagedEntry site38{38, '3', "/proxy.html", ".htm", Fmt("%d.htm"), 1, 3};
    // Pass 2 gives "/proxy/http_2.shtml". Pass 1 has the single index.shtml entry instead.
    const PagedEntry site46{46, '3', "/proxy/http_.shtml", "_", Fmt("_%d"), 2, 10};
    // Pass 3 gives "/index.php?p=3".
    const PagedEntry site49{49, '3', "/index.php?p=html", "html", Fmt("%d"), 1, 10};

    Expansion queue(sites);
    // Head places 1 to 7.
    queue.Single(5, '2', "/mfzy/daili/");
    queue.Single(18, '1', "/proxy.php?id=latest");
    queue.Single(20, '1', "/");
    queue.Single(28, '3', "/http.txt");
    // The second host is taken from the configuration directly, not from the hosts table.
    queue.OnHost(sites.site28SecondHost, '3', "/http_highanon.txt");
    queue.Single(29, '3', "/proxylist.html");
    queue.Single(29, '3', "/proxylist2.html");

    // Each pass adds at most one page of each paged entry, so the sites' pages interleave in the
    // result rather than running together.
    for (int pass = 1; pass <= 10; ++pass) {
        if (pass == 1) {
            // Head places 8 to 10, then the first single entries.
            queue.Single(3, '1', "/proxy/fresh-proxy-list.htm");
            queue.Single(55, '1', "/168.txt.gz");
            queue.Single(56, '1', "/proxylists/all.gz");
            queue.Single(52, '3', "/");
            queue.SchemeLess(45, '3', "/free-proxy-list.shtml");
            queue.Single(9, '1', "/index.php?start=1");
            queue.Single(53, '2', "/proxylist.txt");
            // The same schemeless entry is added a second time, so it appears twice in pass 1.
            queue.SchemeLess(45, '3', "/free-proxy-list.shtml");
        } else {
            queue.Paged(site3Low, pass);
            queue.Paged(site9Low, pass);
        }
        // site17 is called once in every pass. Only its position differs: before site3High in
        // passes 1..3, and after the site1..site25 group from pass 4.
        if (pass <= 3) {
            queue.Paged(site17, pass);
        }
        queue.Paged(site3High, pass);
        queue.Paged(site9High, pass);
        for (const PagedEntry* entry : {&site1, &site2, &site13, &site25}) {
            queue.Paged(*entry, pass);
        }
        if (pass >= 4) {
            queue.Paged(site17, pass);
        }
        for (const PagedEntry* entry : {&site27, &site33, &site37, &site49}) {
            queue.Paged(*entry, pass);
        }
        if (pass == 1) {
            queue.Single(16, '1', "/proxylist.txt");
            queue.Single(35, '2', "/?cat=3");
            queue.Single(22, '3', "/proxy/");
            queue.Single(23, '3', "/index.php");
            queue.Single(24, '3', "/");
            queue.Single(24, '3', "/proxy-1.html");
            queue.Single(36, '3', "/rss");
            queue.Single(41, '3', "/");
            queue.Single(44, '3', "/v4/index.php?haxt=proxy");
            queue.Single(10, '1', "/proxy/");
            queue.Single(14, '2', "/ip3.htm");
            queue.Single(21, '1', "/proxy.txt");
            queue.Single(11, '2', "/proxy-list.php");
        }
        queue.Paged(site38, pass);
        if (pass == 1) {
            queue.Single(46, '3', "/proxy/index.shtml");
        }
        queue.Paged(site46, pass);
        if (pass == 8) {
            queue.Single(31, '3', "/index.php?p=proxy");
            queue.Single(32, '3', "/download/lists/goodproxy.txt");
            queue.Single(48, '3', "/?id=united_states_of_america");
        }
    }
    // The configured extra pages come after every catalogue entry.
    std::vector<std::string> entries = queue.Take();
    entries.insert(entries.end(), sites.extraPages.begin(), sites.extraPages.end());
    return entries;
}

std::string EntryAddress(const std::string& entry) {
    const std::size_t marks = entry.find("##");
    return marks == std::string::npos ? entry : entry.substr(marks + 2);
}

}  // namespace Engine
