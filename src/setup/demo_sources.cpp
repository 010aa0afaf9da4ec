// The demo's sources and the https side of the demo web.
#include "setup/demo_sources.h"

#include "testweb/server.h"
#include "testweb/test_authority.h"
#include "testweb/tls_server.h"

namespace Setup {
namespace {

// The certificate covers this host; the second name reaches the same server through the demo
// web's tunnel, so its certificate is for another host and verification fails.
constexpr const char* SecureHost = "secure.harvora.test";
constexpr const char* MismatchedHost = "mirror.harvora.test";

// Only these four fields are set; everything else keeps Source's defaults.
Sources::Source Demo(const char* name, std::string url, Sources::Protocol protocol, Parse::ListFormat format) {
    Sources::Source source;
    source.name = name;
    source.url = std::move(url);
    source.protocol = protocol;
    source.format = format;
    return source;
}

}  // namespace

DemoHttps::DemoHttps() = default;
DemoHttps::DemoHttps(DemoHttps&&) noexcept = default;
DemoHttps& DemoHttps::operator=(DemoHttps&&) noexcept = default;
DemoHttps::~DemoHttps() = default;

std::optional<std::string> StartDemoHttps(const std::filesystem::path& root, TestWeb::Server& web, DemoHttps& https) {
    // The authority is made for SecureHost alone; MismatchedHost's absence from this list is what
    // makes its certificate check fail.
    https.authority = std::make_unique<TestWeb::TestAuthority>(std::vector<std::string>{SecureHost});
    if (!https.authority->Ok()) {
        return "the demo's test certificates could not be made: " + https.authority->Error();
    }
    // The https server listens on loopback and serves the same root as the plain demo web.
    https.server = std::make_unique<TestWeb::TlsServer>(*https.authority, "127.0.0.1", root);
    if (!https.server->Running()) {
        return std::string("the demo's https web could not start");
    }
    // Both names tunnel to the one https port, so the mismatched host reaches the same files but
    // is shown SecureHost's certificate.
    for (const char* host : {SecureHost, MismatchedHost}) {
        web.AddTunnel(std::string(host) + ":443", "127.0.0.1", https.server->Port());
    }
    return std::nullopt;
}

std::vector<Sources::Source> DemoSources(const std::filesystem::path& root) {
    using Parse::ListFormat;
    using Sources::Protocol;
    // These .test hosts are reached through the demo web, which PrepareHarvest makes the fetch
    // proxy.
    const std::string lists = "http://lists.harvora.test/";
    const std::string secure = std::string("https://") + SecureHost + "/";
    // The local-file entry uses an absolute root so its file URL holds whatever the working folder
    // is.
    return {
        Demo("demo http lines", lists + "http.txt", Protocol::Http, ListFormat::Lines),
        Demo("demo socks5 json", lists + "socks5.json", Protocol::Socks5, ListFormat::Json),
        Demo("demo html table", lists + "table.html", Protocol::Http, ListFormat::Table),
        Demo("demo socks4 auto", lists + "mixed.html", Protocol::Socks4, ListFormat::Auto),
        Demo("demo https lines", secure + "https.txt", Protocol::Https, ListFormat::Lines),
        Demo("demo https json", secure + "list.json", Protocol::Http, ListFormat::Json),
        Demo("demo local file", "file://" + (std::filesystem::absolute(root) / "lists.harvora.test/local.txt").string(),
             Protocol::Http, ListFormat::Lines),
        Demo("demo wrong certificate", std::string("https://") + MismatchedHost + "/https.txt", Protocol::Https,
             ListFormat::Lines),
        Demo("demo changed markup", lists + "changed.html", Protocol::Http, ListFormat::Auto),
        Demo("demo not json", lists + "moved.json", Protocol::Socks5, ListFormat::Json),
    };
}

}  // namespace Setup
