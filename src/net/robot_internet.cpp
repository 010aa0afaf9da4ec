// CRobotInternet over libcurl: one easy handle per call, the harvester's headers and status
// codes, plain HTTP only from the caller, redirects to http and https only. A user's source may
// also be https (verified) or a file.
#include "net/robot_internet.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace Net {

namespace {

// Bodies are taken in chunks of this size counted from the start of the body; each chunk
// ends at its first zero byte.
constexpr std::size_t kChunkBytes = 1023;

const char* const kAllocError = " new alloc error";

// Where the body of one transfer goes and what happened to it.
struct Transfer {
    CURL* curl = nullptr;
    std::size_t limit = 0;
    std::size_t bodyBytes = 0;
    bool zeroInChunk = false;  // the current chunk has reached its zero byte
    bool overLimit = false;
    // httpGetString: the text read so far.
    std::string text;
    // httpGetFile: the file, opened at the first byte of a good answer.
    const std::string* path = nullptr;
    int fd = -1;
    int fileErrno = 0;

    void AppendChunked(const char* data, std::size_t size) {
        while (size > 0) {
            const std::size_t inChunk = bodyBytes % kChunkBytes;
            const std::size_t take = std::min(size, kChunkBytes - inChunk);
            if (inChunk == 0) {
                zeroInChunk = false;
            }
            if (!zeroInChunk) {
                const void* zero = std::memchr(data, 0, take);
                const std::size_t keep = zero ? static_cast<const char*>(zero) - data : take;
                text.append(data, keep);
                zeroInChunk = zero != nullptr;
            }
            data += take;
            size -= take;
            bodyBytes += take;
        }
    }

    bool OpenFile() {
        if (fd < 0) {
            fd = ::open(path->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
            fileErrno = fd < 0 ? errno : 0;
        }
        return fd >= 0;
    }

    bool WriteFile(const char* data, std::size_t size) {
        if (!OpenFile()) {
            return false;
        }
        bodyBytes += size;
        while (size > 0) {
            const ssize_t n = ::write(fd, data, size);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                fileErrno = n < 0 ? errno : ENOSPC;
                return false;
            }
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }

    // True when the file was written completely and closed.
    bool CloseFile() {
        if (fd >= 0 && ::close(fd) != 0 && fileErrno == 0) {
            fileErrno = errno;
        }
        fd = -1;
        return fileErrno == 0;
    }
};

std::size_t OnBody(char* data, std::size_t, std::size_t size, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    long code = 0;
    curl_easy_getinfo(transfer.curl, CURLINFO_RESPONSE_CODE, &code);
    if (code >= 400) {
        return 0;  // the body of an error answer is not read: this ends the transfer
    }
    std::size_t fits = size;
    if (transfer.bodyBytes + size > transfer.limit) {
        transfer.overLimit = true;
        fits = transfer.limit - transfer.bodyBytes;
    }
    if (transfer.path != nullptr) {
        if (!transfer.WriteFile(data, fits)) {
            return 0;
        }
    } else {
        transfer.AppendChunked(data, fits);
    }
    return transfer.overLimit ? 0 : size;
}

// The status of an HTTP error code, 0 for codes below 400.
int StatusOfHttpCode(long code) {
    if (code < 400) {
        return Successful;
    }
    if (code == 403 || code == 407) {
        return NotAuthorized;
    }
    return code == 404 ? NotFound : ConnectionFailed;
}

// The platform's file-error categories, offset by 100.
int StatusOfFileError(int error) {
    switch (error) {
        case ENOENT:
            return 102;
        case ENOTDIR:
        case ENAMETOOLONG:
            return 103;
        case EMFILE:
        case ENFILE:
            return 104;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
            return 105;
        case ELOOP:
            return 106;
        case EIO:
            return 110;
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return 113;
        default:
            return 101;
    }
}

// A connect that never reached the server (or proxy) is worth one more try.
bool ConnectFailed(CURL* curl, CURLcode result) {
    if (result == CURLE_COULDNT_CONNECT) {
        return true;
    }
    curl_off_t connectTime = 0;
    return result == CURLE_OPERATION_TIMEDOUT &&
           curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connectTime) == CURLE_OK && connectTime == 0;
}

struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// The url's scheme in lower case; empty when curl cannot parse the url.
std::string SchemeOf(const std::string& url) {
    std::unique_ptr<CURLU, CurlDeleter> parsed(curl_url());
    char* scheme = nullptr;
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK ||
        curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) {
        return {};
    }
    std::string text(scheme);
    curl_free(scheme);
    return text;
}

// The protocols a download may start with and be redirected to: the catalogue's pages are plain
// http (redirects to https allowed); a source may be https, which it may not leave for http, or a
// file, which never redirects.
struct Protocols {
    const char* any;       // every protocol the transfer may use, redirects included
    const char* redirect;  // where a redirect may lead; empty: none is followed
};

std::optional<Protocols> AllowedProtocols(const std::string& scheme, bool source) {
    if (scheme == "http") {
        return Protocols{"http,https", "http,https"};
    }
    if (source && scheme == "https") {
        return Protocols{"https", "https"};
    }
    if (source && scheme == "file") {
        return Protocols{"file", ""};
    }
    return std::nullopt;
}

// The curl results that mean the server's certificate (or the authority file) failed us.
bool IsCertificateFailure(CURLcode result) {
    switch (result) {
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_INVALIDCERTSTATUS:
            return true;
        default:
            return false;
    }
}

// A header value must stay one line.
std::string OneLine(std::string text) {
    std::erase_if(text, [](char c) { return c == '\r' || c == '\n'; });
    return text;
}

struct DownloadRequest {
    const std::string& url;
    const std::string* path;
    const std::string& referer;
    long connectTimeoutMs;
    const std::string& userAgent;
    const FetchSettings& settings;
    Protocols protocols;
};

// The request headers, or null when the list cannot be made.
curl_slist* MakeHeaders(const DownloadRequest& request) {
    // Only the headers the harvester sends: curl's own Accept is replaced, no Accept-Encoding is
    // asked for, and the Proxy-Connection that curl adds when it talks to a proxy is dropped.
    std::vector<std::string> lines{"Accept: */*", "Proxy-Connection:"};
    if (!request.referer.empty()) {
        lines.push_back("Referer: " + request.referer);
    }
    curl_slist* headers = nullptr;
    for (const std::string& line : lines) {
        curl_slist* appended = curl_slist_append(headers, line.c_str());
        if (appended == nullptr) {
            curl_slist_free_all(headers);
            return nullptr;
        }
        headers = appended;
    }
    return headers;
}

void SetOptions(CURL* curl, const DownloadRequest& request, curl_slist* headers, Transfer& transfer,
                char* errorBuffer) {
    const FetchSettings& settings = request.settings;
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(curl, CURLOPT_USERAGENT, request.userAgent.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, request.protocols.any);
    if (*request.protocols.redirect != '\0') {
        curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, request.protocols.redirect);
    }
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, *request.protocols.redirect != '\0' ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    if (!settings.caFile.empty()) {
        curl_easy_setopt(curl, CURLOPT_CAINFO, settings.caFile.c_str());
    }
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, request.connectTimeoutMs);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, settings.transferLimitMs);
    // The receive time-out is a stall limit: less than one byte a second for that long.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, std::max(1L, (settings.receiveStallMs + 999) / 1000));
    if (!settings.proxy.empty()) {
        curl_easy_setopt(curl, CURLOPT_PROXY, settings.proxy.c_str());
        // The given proxy serves every host, whatever no_proxy says.
        curl_easy_setopt(curl, CURLOPT_NOPROXY, "");
    }
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
}

// Why a transfer failed, for the report.
std::string FailureDetail(CURLcode result, const char* errorBuffer, const Transfer& transfer) {
    if (transfer.overLimit) {
        return "the body is larger than " + std::to_string(transfer.limit) + " bytes";
    }
    if (result == CURLE_OK) {
        return {};
    }
    return *errorBuffer != '\0' ? std::string(errorBuffer) : std::string(curl_easy_strerror(result));
}

// One download with one connect retry. The status, or nothing when curl could not be set up.
std::optional<int> Perform(const DownloadRequest& request, std::string* page, TransferInfo& info) {
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    std::unique_ptr<curl_slist, CurlDeleter> headers(MakeHeaders(request));
    if (!curl || !headers) {
        return std::nullopt;
    }
    for (int attempt = 1;; ++attempt) {
        Transfer transfer;
        transfer.curl = curl.get();
        transfer.limit = request.settings.maxBodyBytes;
        transfer.path = request.path;
        char errorBuffer[CURL_ERROR_SIZE] = {};
        SetOptions(curl.get(), request, headers.get(), transfer, errorBuffer);
        const CURLcode result = curl_easy_perform(curl.get());
        if (attempt == 1 && ConnectFailed(curl.get(), result)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(request.settings.connectRetryPauseMs));
            continue;
        }
        long code = 0;
        curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &code);
        info = {.httpStatus = code,
                .bodyBytes = transfer.bodyBytes,
                .certificateFailed = IsCertificateFailure(result),
                .overLimit = transfer.overLimit,
                .detail = code >= 400 ? "HTTP " + std::to_string(code) : FailureDetail(result, errorBuffer, transfer)};
        if (code >= 400) {
            transfer.CloseFile();
            return StatusOfHttpCode(code);
        }
        if (transfer.path != nullptr) {
            if (result == CURLE_OK) {
                transfer.OpenFile();  // an empty body still leaves an empty file
            }
            if (!transfer.CloseFile()) {
                return StatusOfFileError(transfer.fileErrno);
            }
        } else if (code != 0 || result == CURLE_OK) {
            // Once an answer came, a broken transfer still hands over what was read (a file
            // has no answer code).
            *page = std::move(transfer.text);
        }
        return result == CURLE_OK && !transfer.overLimit ? Successful : ConnectionFailed;
    }
}

}  // namespace

std::string NormaliseUrl(const std::string& url) {
    static constexpr const char* kSpace = " \t\r\n\v\f";
    const auto first = url.find_first_not_of(kSpace);
    std::string trimmed =
        first == std::string::npos ? std::string() : url.substr(first, url.find_last_not_of(kSpace) - first + 1);
    if (trimmed.find(':') != std::string::npos) {
        return trimmed;
    }
    return (!trimmed.empty() && trimmed[0] == '/' ? "http:" : "http://") + trimmed;
}

CRobotInternet::CRobotInternet(FetchSettings settings) : m_settings(std::move(settings)) {}

bool MayUseProxy(const FetchSettings& settings) {
    if (!settings.proxy.empty()) {
        return true;
    }
    // The variables libcurl reads for an http address (only the lower-case http_proxy: the upper
    // case one can be set by a CGI request's Proxy header).
    for (const char* name : {"http_proxy", "all_proxy", "ALL_PROXY"}) {
        if (const char* value = std::getenv(name); value != nullptr && value[0] != '\0') {
            return true;
        }
    }
    return false;
}

std::string CRobotInternet::GetErrorText(int status) {
    static constexpr const char* kTexts[] = {"Successful", "Invalid URL", "Invalid parameter", "Connection failed",
                                             "Timed out",  "Not found",   "Not authorized",    "Disk/file error"};
    if (status >= 0 && status < static_cast<int>(std::size(kTexts))) {
        return kTexts[status];
    }
    return "CRobotInternet error " + std::to_string(status);
}

bool CRobotInternet::httpGetString(const std::string& url, std::string& page, int& status, std::string& statusText) {
    const bool site4 = !m_settings.site4Fragment.empty() && url.find(m_settings.site4Fragment) != std::string::npos;
    const std::string referer = site4 ? "http://" + m_settings.site4RefererHost + "/list/proxy.php" : url;
    return Download(url, nullptr, OneLine(referer), m_settings.connectTimeoutMs, &page, status, statusText);
}

bool CRobotInternet::httpGetFile(const std::string& url, const std::string& path, int& status,
                                 std::string& statusText) {
    return Download(url, &path, {}, m_nConnectTimeout * 1000L, nullptr, status, statusText);
}

bool CRobotInternet::GetSourceString(const std::string& url, std::string& page, int& status, std::string& statusText) {
    return Download(url, nullptr, {}, m_settings.connectTimeoutMs, &page, status, statusText, true);
}

bool CRobotInternet::Download(const std::string& url, const std::string* path, const std::string& referer,
                              long connectTimeoutMs, std::string* page, int& status, std::string& statusText,
                              bool source) {
    status = Successful;
    statusText.clear();
    m_lastTransfer = {};
    const std::string normalised = NormaliseUrl(url);
    const std::optional<Protocols> protocols = AllowedProtocols(SchemeOf(normalised), source);
    if (url.empty() || (path != nullptr && path->empty())) {
        status = InvalidParameter;
    } else if (!protocols) {
        status = InvalidUrl;
        m_lastTransfer.detail = "not an address this fetcher may download";
    } else {
        ++m_nContext;
        const auto result = Perform({.url = normalised,
                                     .path = path,
                                     .referer = referer,
                                     .connectTimeoutMs = connectTimeoutMs,
                                     .userAgent = m_strUserAgent,
                                     .settings = m_settings,
                                     .protocols = *protocols},
                                    page, m_lastTransfer);
        if (!result) {
            statusText = kAllocError;
            return false;
        }
        status = *result;
    }
    statusText = GetErrorText(status);
    return status == Successful;
}

}  // namespace Net
