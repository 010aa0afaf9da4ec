// The addresses the harvester works with: each site's host, the fragments that recognise a
// page's site, the few special addresses of the sites' pre-steps and the window's links.
// Built-in neutral placeholders; a TOML file can override any of them.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace Engine {

constexpr int SiteCount = 56;

struct SiteConfig {
    // Host of site n at hosts[n] (index 0 unused).
    std::array<std::string, SiteCount + 1> hosts;
    // Recognising fragments of site n, when set; otherwise Fragments(n) derives them from the
    // hosts.
    std::array<std::vector<std::string>, SiteCount + 1> fragments;
    std::string site28SecondHost;    // the second form of site 28's host
    std::string site55FallbackHost;  // where site 55's list is tried after a failed download
    std::string site44PagesAddress;  // site 44's proxy pages; empty: "http://" + host + "/v4/proxy/"
    std::string site4RefererHost;    // host of site 4's fixed Referer; empty: site 4's host
    // The window's link buttons and the About box's link.
    std::string seoToolUrl;
    std::string updateUrl;
    std::string feedbackUrl;
    std::string aboutUrl;
    // Catalogue entries ("class##address") added after the built-in ones, before reordering.
    std::vector<std::string> extraPages;

    // The site of a page is the last n (1..55) with a fragment contained in its address; site 56
    // is tested on its own. By default a site's fragment is its host; site 55 has two (its list
    // server and its fallback host), site 28 both forms of its host, and sites 11 and 12 share a
    // host and differ by path ("/proxy-list", "/proxylist/").
    [[nodiscard]] std::vector<std::string> Fragments(int site) const;
    [[nodiscard]] std::string Site44PagesAddress() const;
    // True when url contains one of the site's fragments.
    [[nodiscard]] bool Matches(int site, const std::string& url) const;
    // The site whose recipe reads the page at url: 56 when its fragment matches, else the last
    // of 1..55 that matches (a later match wins), 0 when none does.
    [[nodiscard]] int SiteOf(const std::string& url) const;
    [[nodiscard]] std::string Site4RefererHost() const;

    // "http://" + host + "/"
    [[nodiscard]] std::string BaseUrl(int site) const;
    [[nodiscard]] std::string Site5StartUrl() const;  // the site-5 list's start page
    [[nodiscard]] std::string Site23ListUrl() const;
    [[nodiscard]] std::string Site34ForumUrl() const;
    [[nodiscard]] std::string Site41StartUrl() const;
    [[nodiscard]] std::string Site55FallbackUrl() const;
    [[nodiscard]] std::string Site56ListFragment() const;  // fragment + "/proxylists/all.gz"
};

// The built-in configuration: every site on a placeholder host under harvora.test.
SiteConfig DefaultSiteConfig();

// Reads overrides from a TOML file into config. On any error returns a message naming the file
// and line, and config is left as it was.
[[nodiscard]] std::optional<std::string> LoadSiteConfig(const std::filesystem::path& file, SiteConfig& config);

}  // namespace Engine
