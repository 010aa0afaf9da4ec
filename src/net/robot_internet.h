// The HTTP client of the harvest: downloads one page into a string or one resource into a file,
// over libcurl, with the harvester's own headers, time-outs and status codes.
#pragma once

#include <cstddef>
#include <string>

namespace Net {

// Status of a download; GetErrorText gives the text of each.
enum FetchStatus : int {
    Successful = 0,
    InvalidUrl = 1,
    InvalidParameter = 2,
    ConnectionFailed = 3,
    TimedOut = 4,
    NotFound = 5,
    NotAuthorized = 6,
    DiskFileError = 7,
};

// Settings shared by all fetchers of a harvest. Copied into each fetcher.
struct FetchSettings {
    // Proxy for every request ("http://127.0.0.1:8080"); empty: libcurl's own choice from the
    // http_proxy / no_proxy environment.
    std::string proxy;
    // Site 4's pages get a fixed Referer: when the caller's URL contains site4Fragment, the
    // Referer is "http://" + site4RefererHost + "/list/proxy.php".
    std::string site4Fragment;
    std::string site4RefererHost;
    // A body larger than this ends the transfer as failed (status 3, text read so far).
    std::size_t maxBodyBytes = 32u << 20;
    // Time-outs in milliseconds. The receive time-out is a stall limit: no byte for that long
    // (counted in whole seconds, rounded up). httpGetFile takes its connect time-out from
    // m_nConnectTimeout instead.
    long connectTimeoutMs = 30000;
    long receiveStallMs = 45000;
    // The whole transfer, connect to last byte: a server that drips a byte now and then never
    // trips the stall limit, and one such page would otherwise hold its worker, and with it the
    // end of the harvest, for ever.
    long transferLimitMs = 180000;
    long connectRetryPauseMs = 1000;
    // Certificate authorities for https sources (PEM); empty: the system's store.
    std::string caFile;
};

// Whether an http download with these settings may go through a proxy: the one given, or one
// that libcurl takes from the environment (http_proxy, all_proxy, ALL_PROXY). no_proxy is not
// looked at, so a host it exempts still counts as proxied and is asked as before.
[[nodiscard]] bool MayUseProxy(const FetchSettings& settings);

// What the last download of a fetcher saw besides its status: what a harvest's report shows.
struct TransferInfo {
    long httpStatus = 0;             // 0 when no answer came
    std::size_t bodyBytes = 0;       // as received, before any cut at the body limit
    bool certificateFailed = false;  // https: the server's certificate could not be verified
    bool overLimit = false;          // the body passed maxBodyBytes; the text read so far is kept
    std::string detail;              // why the transfer failed, in curl's words or ours; empty when it did not
};

class CRobotInternet {
public:
    explicit CRobotInternet(FetchSettings settings = {});
    CRobotInternet(const CRobotInternet&) = delete;
    CRobotInternet& operator=(const CRobotInternet&) = delete;

    // Downloads url into page. True when status is 0; on an HTTP error page keeps its old
    // content; on a failed transfer page holds the text read so far.
    [[nodiscard]] bool httpGetString(const std::string& url, std::string& page, int& status, std::string& statusText);
    // Downloads url into the file at path (created or truncated). True when status is 0.
    [[nodiscard]] bool httpGetFile(const std::string& url, const std::string& path, int& status,
                                   std::string& statusText);
    // A user's list: like httpGetString, but https (its certificate verified) and file: addresses
    // are taken too. A redirect may not leave https for http, nor lead to a file.
    [[nodiscard]] bool GetSourceString(const std::string& url, std::string& page, int& status, std::string& statusText);
    // The last download's answer code, size and failure detail.
    [[nodiscard]] const TransferInfo& LastTransfer() const { return m_lastTransfer; }

    [[nodiscard]] static std::string GetErrorText(int status);

    int m_nContext = 0;
    std::string m_strUserAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";
    int m_nConnectTimeout = 60;  // seconds, for httpGetFile

private:
    // The steps both downloads share. path: the target file (httpGetFile) or null (page gets the
    // body); referer: empty for none.
    [[nodiscard]] bool Download(const std::string& url, const std::string* path, const std::string& referer,
                                long connectTimeoutMs, std::string* page, int& status, std::string& statusText,
                                bool source = false);

    FetchSettings m_settings;
    TransferInfo m_lastTransfer;
};

// Normalises a caller's URL: trimmed; without any ":" it gets "http:" (leading "/") or
// "http://" in front. Exposed for tests and fuzzing.
std::string NormaliseUrl(const std::string& url);

}  // namespace Net
