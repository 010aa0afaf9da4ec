// Preparing a check's options.
#include "setup/check_setup.h"

#include "check/geo_table.h"
#include "check/judges.h"
#include "setup/data_files.h"
#include "testweb/check_demo.h"

namespace Setup {
namespace {

// The demo's dead ends answer at once; these bound the rest so that it ends in seconds.
constexpr auto DemoConnectTimeout = std::chrono::milliseconds(2000);
constexpr auto DemoTimeout = std::chrono::milliseconds(3000);

// Truncates toward zero: 1.5 gives 1500 ms, 0.0004 gives 0 ms.
std::chrono::milliseconds Millis(double seconds) {
    return std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
}

}  // namespace

CheckSetup::CheckSetup() = default;
CheckSetup::CheckSetup(CheckSetup&&) noexcept = default;
CheckSetup& CheckSetup::operator=(CheckSetup&&) noexcept = default;
CheckSetup::~CheckSetup() = default;

// Fills setup step by step and returns at the first fatal problem, so on a message the setup may
// be partly filled; nothing means it is ready to use.
std::optional<std::string> PrepareCheck(const CheckRequest& request, CheckSetup& setup) {
    Check::CheckOptions& options = setup.options;
    if (request.concurrency != 0) {
        options.concurrency = request.concurrency;
    }
    // A given value wins, then the demo's short bound, else the option's own default; a timeout of
    // 2.5 gives 2500 ms even in demo mode.
    options.connectTimeout = request.connectTimeout ? Millis(*request.connectTimeout)
                             : request.demo         ? DemoConnectTimeout
                                                    : options.connectTimeout;
    options.totalTimeout = request.timeout ? Millis(*request.timeout)
                           : request.demo  ? DemoTimeout
                                           : options.totalTimeout;
    options.bindAddress = request.bind;
    options.allowPrivate = request.allowPrivate;
    // Protocols force an override only when the whole list parses; an unknown one is fatal and
    // leaves defaultProtocols untouched.
    if (!request.protocols.empty()) {
        const auto protocols = Check::ParseProtocols(request.protocols);
        if (!protocols) {
            return "unknown protocol in " + request.protocols + " (http, https, socks4, socks5)";
        }
        options.defaultProtocols = *protocols;
        options.forceProtocols = true;
    }
    if (request.demo) {
        // The demo is kept in setup, not a local, so its proxies and judge keep running for as
        // long as the check uses them.
        setup.demo = std::make_unique<TestWeb::CheckDemo>();
        if (!setup.demo->Running()) {
            return std::string("the demo's loopback proxies could not start");
        }
        // Judge precedence: the demo's judge, then --judge with its own authority, then a judges
        // file, named or found.
        options.judges = {{setup.demo->JudgeUrl(), {}}};
        options.redirect = setup.demo->Redirect();
    } else if (!request.judge.empty()) {
        if (!Check::ValidJudgeUrl(request.judge)) {
            return request.judge + " is not an http:// or https:// URL";
        }
        options.judges = {{request.judge, request.judgeCa}};
    } else {
        const auto found = request.judgesFile ? request.judgesFile : FindDataFile("judges.toml");
        if (!found) {
            return NotFoundText("judges.toml") + ": no judges to check with";
        }
        const std::filesystem::path& file = *found;
        auto list = Check::ReadJudges(file);
        // An empty list is fatal, with the reader's own error when it gave one; a list that has
        // judges and an error only adds a warning.
        if (list.judges.empty()) {
            return list.error.empty() ? file.string() + ": no judges" : list.error;
        }
        if (!list.error.empty()) {
            setup.warnings.push_back(list.error);
        }
        options.judges = std::move(list.judges);
    }
    // The country tables are loaded in every mode, each path falling back to its default on its
    // own when left empty.
    options.geo = std::make_shared<Check::GeoTable>(
        Check::GeoTable::Load(request.geoip.empty() ? Check::DefaultGeoIpV4 : request.geoip,
                              request.geoip6.empty() ? Check::DefaultGeoIpV6 : request.geoip6));
    return std::nullopt;
}

}  // namespace Setup
