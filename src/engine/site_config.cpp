// Built-in placeholder addresses and the TOML reader that overrides them.
#include "engine/site_config.h"

#include <toml++/toml.h>

#include <charconv>
#include <cstdio>
#include <string_view>

namespace Engine {
namespace {

// Builds a site's built-in host from its number padded to two digits, so site 5 gives
// "site05.harvora.test"; the 32-byte buffer holds this for every site from 1 to 56.
std::string PlaceholderHost(int site) {
    char host[32];
    std::snprintf(host, sizeof host, "site%02d.harvora.test", site);
    return host;
}

// Hosts are pasted into addresses: allow what a host name (and an optional port) is made of.
bool IsHostName(std::string_view host) {
    // 253 characters is the longest host name DNS allows, and an empty value is refused too.
    if (host.empty() || host.size() > 253) {
        return false;
    }
    // Only single characters are checked, not their arrangement: "a..b:" passes, and ':' is
    // admitted so that "host:8080" can carry a port.
    for (char c : host) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '-' || c == ':' || c == '_';
        if (!ok) {
            return false;
        }
    }
    return true;
}

bool IsHttpAddress(std::string_view address) {
    return address.starts_with("http://") && address.find_first_of(" \t\r\n\"'<>") == std::string_view::npos;
}

// Messages point at the first line of the offending node, as "sites.toml:12".
std::string Where(const std::filesystem::path& file, const toml::source_region& region) {
    return file.string() + ":" + std::to_string(region.begin.line);
}

// Reads the whole file into a copy; the first error ends the reading.
class Reader {
public:
    // Keeps references to the path and to the config being filled, so a Reader must not outlive
    // either; LoadSiteConfig uses it only as a temporary.
    Reader(const std::filesystem::path& file, SiteConfig& config) : m_file(file), m_config(config) {}

    // Each top-level key is dispatched to its section reader; any other key is an error, and the
    // loop stops at the first recorded error, which is what Read returns.
    std::optional<std::string> Read(const toml::table& root) {
        for (auto&& [key, node] : root) {
            if (key == "sites") {
                ReadSites(node);
            } else if (key == "links") {
                ReadLinks(node);
            } else if (key == "catalogue") {
                ReadCatalogue(node);
            } else {
                Fail(node, "unknown section '" + std::string(key.str()) + "'");
            }
            if (m_error) {
                break;
            }
        }
        return m_error;
    }

private:
    // Only the first failure is kept, so a later Fail cannot overwrite the message that stopped
    // the reading.
    void Fail(const toml::node& node, const std::string& what) {
        if (!m_error) {
            m_error = Where(m_file, node.source()) + ": " + what;
        }
    }

    // Returns null after recording the failure; each caller returns at once on null.
    const toml::table* Table(const toml::node& node, const std::string& name) {
        const toml::table* table = node.as_table();
        if (!table) {
            Fail(node, "'" + name + "' must be a table");
        }
        return table;
    }

    std::optional<std::string> String(const toml::node& node, const std::string& name) {
        if (const auto* value = node.as_string()) {
            return value->get();
        }
        Fail(node, "'" + name + "' must be a string");
        return std::nullopt;
    }

    // On a bad value into keeps its previous content; the error alone stops the reading.
    void Host(const toml::node& node, const std::string& name, std::string& into) {
        if (auto value = String(node, name)) {
            if (IsHostName(*value)) {
                into = *value;
            } else {
                Fail(node, "'" + name + "' is not a host name: '" + *value + "'");
            }
        }
    }

    void Address(const toml::node& node, const std::string& name, std::string& into) {
        if (auto value = String(node, name)) {
            if (IsHttpAddress(*value)) {
                into = *value;
            } else {
                Fail(node, "'" + name + "' must be an http:// address: '" + *value + "'");
            }
        }
    }

    // The elements are gathered in a local list and assigned only when all are non-empty strings,
    // so a bad array leaves into untouched. An empty array is accepted and clears the list, so
    // Fragments falls back to its derived defaults.
    void StringList(const toml::node& node, const std::string& name, std::vector<std::string>& into) {
        const toml::array* array = node.as_array();
        if (!array) {
            Fail(node, "'" + name + "' must be an array of strings");
            return;
        }
        std::vector<std::string> values;
        for (const toml::node& element : *array) {
            auto value = String(element, name);
            if (!value) {
                return;
            }
            if (value->empty()) {
                Fail(element, "'" + name + "' holds an empty string");
                return;
            }
            values.push_back(*value);
        }
        into = std::move(values);
    }

    // A site key must be a whole decimal number from 1 to SiteCount: "7" and "07" both give site
    // 7, while "+7", " 7", "7a" and "57" are refused.
    void ReadSites(const toml::node& node) {
        const toml::table* sites = Table(node, "sites");
        if (!sites) {
            return;
        }
        for (auto&& [key, siteNode] : *sites) {
            int site = 0;
            const std::string_view text = key.str();
            const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), site);
            if (ec != std::errc{} || end != text.data() + text.size() || site < 1 || site > SiteCount) {
                Fail(siteNode, "site '" + std::string(text) + "' is not a number from 1 to 56");
                return;
            }
            ReadSite(site, siteNode);
            if (m_error) {
                return;
            }
        }
    }

    // The special keys are accepted only under their own site, so "second_host" under sites.5 is
    // reported as an unknown key.
    void ReadSite(int site, const toml::node& node) {
        const std::string name = "sites." + std::to_string(site);
        const toml::table* table = Table(node, name);
        if (!table) {
            return;
        }
        for (auto&& [key, value] : *table) {
            const std::string field = name + "." + std::string(key.str());
            if (key == "host") {
                Host(value, field, m_config.hosts[site]);
            } else if (key == "fragments") {
                StringList(value, field, m_config.fragments[site]);
            } else if (key == "second_host" && site == 28) {
                Host(value, field, m_config.site28SecondHost);
            } else if (key == "fallback_host" && site == 55) {
                Host(value, field, m_config.site55FallbackHost);
            } else if (key == "pages_address" && site == 44) {
                Address(value, field, m_config.site44PagesAddress);
            } else if (key == "referer_host" && site == 4) {
                Host(value, field, m_config.site4RefererHost);
            } else {
                Fail(value, "unknown key '" + field + "'");
            }
            if (m_error) {
                return;
            }
        }
    }

    // Every link must pass IsHttpAddress, so an https link is refused here.
    void ReadLinks(const toml::node& node) {
        const toml::table* links = Table(node, "links");
        if (!links) {
            return;
        }
        for (auto&& [key, value] : *links) {
            const std::string field = "links." + std::string(key.str());
            if (key == "seo_tool") {
                Address(value, field, m_config.seoToolUrl);
            } else if (key == "update") {
                Address(value, field, m_config.updateUrl);
            } else if (key == "feedback") {
                Address(value, field, m_config.feedbackUrl);
            } else if (key == "about") {
                Address(value, field, m_config.aboutUrl);
            } else {
                Fail(value, "unknown key '" + field + "'");
            }
            if (m_error) {
                return;
            }
        }
    }

    void ReadCatalogue(const toml::node& node) {
        const toml::table* catalogue = Table(node, "catalogue");
        if (!catalogue) {
            return;
        }
        for (auto&& [key, value] : *catalogue) {
            if (key == "extra_pages") {
                StringList(value, "catalogue.extra_pages", m_config.extraPages);
            } else {
                Fail(value, "unknown key 'catalogue." + std::string(key.str()) + "'");
            }
            if (m_error) {
                return;
            }
        }
    }

    const std::filesystem::path& m_file;
    SiteConfig& m_config;
    std::optional<std::string> m_error;
};

}  // namespace

// A site outside 1..SiteCount has no fragments. Fragments set in the file replace all of a site's
// defaults, including the second host of sites 28 and 55.
std::vector<std::string> SiteConfig::Fragments(int site) const {
    if (site < 1 || site > SiteCount) {
        return {};
    }
    if (!fragments[site].empty()) {
        return fragments[site];
    }
    switch (site) {
        case 11:
            // Sites 11 and 12 share a host by default, so only these paths tell them apart:
            // "site11.harvora.test/proxy-list" against "site11.harvora.test/proxylist/".
            return {hosts[11] + "/proxy-list"};
        case 12:
            return {hosts[12] + "/proxylist/"};
        case 28:
            return {hosts[28], site28SecondHost};
        case 55:
            return {hosts[55], site55FallbackHost};
        default:
            return {hosts[site]};
    }
}

// Empty fragments are skipped because find("") matches at position 0 in every url, which would
// make every page belong to the site.
bool SiteConfig::Matches(int site, const std::string& url) const {
    for (const std::string& fragment : Fragments(site)) {
        if (!fragment.empty() && url.find(fragment) != std::string::npos) {
            return true;
        }
    }
    return false;
}

int SiteConfig::SiteOf(const std::string& url) const {
    if (Matches(56, url)) {
        return 56;
    }
    int site = 0;
    // The loop ends before SiteCount because site 56 was tested above.
    for (int candidate = 1; candidate < SiteCount; ++candidate) {
        if (Matches(candidate, url)) {
            site = candidate;
        }
    }
    return site;
}

// An address set in the file is used as given; otherwise it is derived from site 44's host.
std::string SiteConfig::Site44PagesAddress() const {
    return site44PagesAddress.empty() ? "http://" + hosts[44] + "/v4/proxy/" : site44PagesAddress;
}

std::string SiteConfig::Site4RefererHost() const {
    return site4RefererHost.empty() ? hosts[4] : site4RefererHost;
}

std::string SiteConfig::BaseUrl(int site) const {
    return "http://" + hosts[site] + "/";
}
std::string SiteConfig::Site5StartUrl() const {
    return BaseUrl(5) + "mfzy/daili/";
}
std::string SiteConfig::Site23ListUrl() const {
    return BaseUrl(23) + "index.php";
}
std::string SiteConfig::Site34ForumUrl() const {
    return BaseUrl(34) + "viewforum.php?id=21";
}
std::string SiteConfig::Site41StartUrl() const {
    return BaseUrl(41);
}
// Uses the fallback host directly, so the list path is appended whatever host the file set.
std::string SiteConfig::Site55FallbackUrl() const {
    return "http://" + site55FallbackHost + "/getproxylist.php?action=ok";
}
// The first of site 56's fragments (its host by default) is joined with the list path, giving
// "site56.harvora.test/proxylists/all.gz" with the built-in hosts.
std::string SiteConfig::Site56ListFragment() const {
    const std::vector<std::string> fragments56 = Fragments(56);
    return (fragments56.empty() ? hosts[56] : fragments56.front()) + "/proxylists/all.gz";
}

// Fills hosts 1 to SiteCount; hosts[0] stays empty and is not used.
SiteConfig DefaultSiteConfig() {
    SiteConfig config;
    for (int site = 1; site <= SiteCount; ++site) {
        config.hosts[site] = PlaceholderHost(site);
    }
    config.hosts[12] = config.hosts[11];  // one site, two list paths
    // Both derived hosts contain site 28's and 55's own hosts, so they are built after the loop
    // has set those.
    config.site28SecondHost = "www2." + config.hosts[28];
    config.site55FallbackHost = "mirror." + config.hosts[55];
    config.seoToolUrl = "http://www.harvora.test/seo-tool/";
    config.updateUrl = "http://www.harvora.test/update/";
    config.feedbackUrl = "http://www.harvora.test/feedback/";
    config.aboutUrl = "http://www.harvora.test/";
    return config;
}

std::optional<std::string> LoadSiteConfig(const std::filesystem::path& file, SiteConfig& config) {
    toml::table root;
    // toml::parse_file throws toml::parse_error on unreadable or malformed input; the message
    // carries the file and the line of the error.
    try {
        root = toml::parse_file(file.string());
    } catch (const toml::parse_error& error) {
        return Where(file, error.source()) + ": " + std::string(error.description());
    }
    // Overrides are read into a copy and committed only when the whole file reads without error,
    // so a failure halfway leaves config exactly as the caller passed it.
    SiteConfig changed = config;
    if (auto error = Reader(file, changed).Read(root)) {
        return error;
    }
    config = std::move(changed);
    return std::nullopt;
}

}  // namespace Engine
