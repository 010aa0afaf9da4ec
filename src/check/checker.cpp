// The multi loop of the checker.
#include "check/checker.h"

#include <curl/curl.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <openssl/rand.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <random>

#include "check/judge_answer.h"

namespace Check {
namespace {

// How long the loop waits for socket activity before it looks at the stop flag again (and at the
// judges whose rest is over).
constexpr int PollMs = 100;
// Times one check may be sent back because its judge failed: a judge that keeps failing must not
// send a check round the judges for ever. Past this the proxy is left unjudged (NotChecked).
constexpr int MaxRequeues = 4;

using Clock = std::chrono::steady_clock;

std::string NewToken() {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        // The token only has to be unguessable for the proxy; without OpenSSL's generator the
        // kernel's will do.
        std::random_device device;
        for (auto& b : bytes) {
            b = static_cast<unsigned char>(device());
        }
    }
    static constexpr char Hex[] = "0123456789abcdef";
    std::string token;
    for (const unsigned char b : bytes) {
        token += Hex[b >> 4];
        token += Hex[b & 15];
    }
    return token;
}

std::string WithToken(const std::string& url, const std::string& token) {
    return url + (url.find('?') == std::string::npos ? "?" : "&") + TokenParameter + "=" + token;
}

std::string ProxyUrl(const ProxyTarget& target, Protocol protocol) {
    const bool v6 = target.host.find(':') != std::string::npos;
    const std::string host = v6 ? "[" + target.host + "]" : target.host;
    // socks5h: the proxy resolves the judge's name, so a check leaks no lookup of ours.
    const char* scheme = protocol == Protocol::Socks4   ? "socks4://"
                         : protocol == Protocol::Socks5 ? "socks5h://"
                                                        : "http://";
    return scheme + host + ":" + std::to_string(target.port);
}

// Failure kinds ranked by how much they tell: the most telling one of a proxy's protocols wins.
int Rank(Outcome outcome) {
    switch (outcome) {
        case Outcome::Working:
            return 100;
        case Outcome::Tampered:
            return 60;
        case Outcome::AuthRequired:
            return 50;
        case Outcome::BadAnswer:
            return 40;
        case Outcome::Reset:
            return 30;
        case Outcome::TimedOut:
            return 20;
        case Outcome::Refused:
            return 10;
        case Outcome::NotChecked:
            return 5;
        case Outcome::Skipped:
            return 0;
    }
    return 0;
}

// What one transfer (one proxy, one protocol) came to.
struct Attempt {
    Outcome outcome = Outcome::Refused;
    std::string judge;
    // What the judge's front adds, from its direct answer: shared with the judge, one per probe.
    std::shared_ptr<const JudgeFront> front;
    std::string detail;
    Timings timings;
    std::optional<JudgeEcho> echo;
    std::string body;
};

struct SocketContext {
    const SocketRedirect* redirect;
};

curl_socket_t OpenSocket(void* clientp, curlsocktype, curl_sockaddr* address) {
    const auto* context = static_cast<SocketContext*>(clientp);
    sockaddr_storage storage{};
    socklen_t length = std::min<socklen_t>(address->addrlen, sizeof storage);
    std::memcpy(&storage, &address->addr, length);
    if (*context->redirect && !(*context->redirect)(storage, length)) {
        return CURL_SOCKET_BAD;
    }
    // libcurl's address has room for the one it handed over (an IPv6 one is larger than the
    // declared `struct sockaddr`), not necessarily for a larger one the redirect made of it.
    if (length > std::max<socklen_t>(address->addrlen, sizeof address->addr)) {
        return CURL_SOCKET_BAD;
    }
    std::memcpy(&address->addr, &storage, length);
    address->addrlen = length;
    address->family = storage.ss_family;
    return socket(address->family, address->socktype, address->protocol);
}

// Easy handles of finished transfers, kept for the next ones: a fresh handle costs a large zeroed
// allocation and its receive buffer, a reset one only its options.
class HandlePool {
public:
    explicit HandlePool(std::size_t keep) : m_keep(keep) {}
    HandlePool(const HandlePool&) = delete;
    HandlePool& operator=(const HandlePool&) = delete;
    ~HandlePool() {
        for (CURL* easy : m_idle) {
            curl_easy_cleanup(easy);
        }
    }
    [[nodiscard]] CURL* Take() {
        if (m_idle.empty()) {
            return curl_easy_init();
        }
        CURL* easy = m_idle.back();
        m_idle.pop_back();
        curl_easy_reset(easy);
        return easy;
    }
    void Give(CURL* easy) {
        if (easy == nullptr) {
            return;
        }
        if (m_idle.size() < m_keep) {
            m_idle.push_back(easy);
        } else {
            curl_easy_cleanup(easy);
        }
    }
    void Keep(std::size_t keep) { m_keep = keep; }

private:
    std::size_t m_keep;  // at most the in-flight count: more are never in use at once
    std::vector<CURL*> m_idle;
};

// A probe of a live judge, straight and over one address family, that tells only our address.
constexpr std::size_t AddressProbe = SIZE_MAX - 1;

struct Transfer {
    explicit Transfer(HandlePool& pool) : handles(pool), easy(pool.Take()) {}
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    HandlePool& handles;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    std::size_t proxy = 0;  // index into the run's proxy states; SIZE_MAX for a judge probe, or AddressProbe
    Protocol protocol = Protocol::Http;
    std::size_t judge = 0;  // index into the live judges
    int attempt = 0;
    int requeues = 0;  // times a failing judge sent this check back to the queue
    std::string token;
    bool judgeSigns = false;  // the judge signed its answer to our probe: an unsigned answer is rewritten
    std::string body;
    bool overflow = false;
    char error[CURL_ERROR_SIZE] = {};
    bool reachedProxy = false;  // a socket of this transfer got connected (told when it is closed)
    CURLcode code = CURLE_OK;   // how it ended, kept while it is held for its judge's probe

    ~Transfer() {
        curl_slist_free_all(headers);
        handles.Give(easy);
    }
};

// Whether a timed-out transfer gets its one more try: only when the connection to the proxy was
// never made, where a lost packet may be to blame. A proxy that took the connection and then
// stayed silent would only cost a second full time-out.
bool WorthRetrying(CURLcode code, bool reachedProxy, int attempt) {
    return code == CURLE_OPERATION_TIMEDOUT && !reachedProxy && attempt == 0;
}

// libcurl's connect time is only set once a SOCKS handshake is done too, so whether the proxy
// took the connection is read from the socket itself as libcurl closes it.
int CloseSocket(void* clientp, curl_socket_t socket) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &length) == 0) {
        static_cast<Transfer*>(clientp)->reachedProxy = true;
    }
    return ::close(socket);
}

size_t WriteBody(char* data, size_t size, size_t count, void* userdata) {
    auto* transfer = static_cast<Transfer*>(userdata);
    const size_t bytes = size * count;
    if (transfer->body.size() + bytes > MaxJudgeAnswerBytes) {
        transfer->overflow = true;
        return 0;  // ends the transfer with CURLE_WRITE_ERROR
    }
    transfer->body.append(data, bytes);
    return bytes;
}

double Ms(CURL* easy, CURLINFO info) {
    curl_off_t micros = 0;
    if (curl_easy_getinfo(easy, info, &micros) != CURLE_OK || micros <= 0) {
        return -1;
    }
    return static_cast<double>(micros) / 1000.0;
}

// Outcome of a finished transfer through a proxy, before the echo is judged.
Attempt JudgeAttempt(Transfer& transfer, CURLcode code) {
    Attempt attempt;
    long status = 0;
    long connectCode = 0;
    curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(transfer.easy, CURLINFO_HTTP_CONNECTCODE, &connectCode);
    attempt.detail = transfer.error[0] != '\0' ? transfer.error : curl_easy_strerror(code);
    if (status == 407 || connectCode == 407) {
        attempt.outcome = Outcome::AuthRequired;
        attempt.detail = "407 proxy authentication required";
        return attempt;
    }
    if (connectCode >= 300 && connectCode < 500) {
        // The proxy answered and will not open the tunnel (403: not to that port, not for us).
        attempt.outcome = Outcome::Refused;
        attempt.detail = "refused by the proxy (HTTP " + std::to_string(connectCode) + ")";
        return attempt;
    }
    switch (code) {
        case CURLE_OK:
            break;
        case CURLE_COULDNT_CONNECT:
        case CURLE_COULDNT_RESOLVE_PROXY:
            attempt.outcome = Outcome::Refused;
            return attempt;
        case CURLE_OPERATION_TIMEDOUT:
            attempt.outcome = Outcome::TimedOut;
            return attempt;
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
            attempt.outcome = Outcome::Reset;
            return attempt;
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:  // a certificate that is not the judge's: someone is in between
            attempt.outcome = Outcome::Tampered;
            return attempt;
        case CURLE_WRITE_ERROR:
            attempt.outcome = Outcome::BadAnswer;
            attempt.detail = transfer.overflow ? "answer larger than " + std::to_string(MaxJudgeAnswerBytes) + " bytes"
                                               : attempt.detail;
            return attempt;
        case CURLE_PROXY: {
            long proxyError = 0;
            curl_easy_getinfo(transfer.easy, CURLINFO_PROXY_ERROR, &proxyError);
            // A SOCKS server that answered but would not connect onwards is alive but useless; one
            // that never spoke SOCKS is a bad answer; both are failures of the proxy, not the judge.
            attempt.outcome = proxyError == CURLPX_RECV_CONNECT || proxyError == CURLPX_RECV_AUTH ||
                                      proxyError == CURLPX_RECV_REQACK || proxyError == CURLPX_RECV_ADDRESS
                                  ? Outcome::Reset
                                  : Outcome::BadAnswer;
            return attempt;
        }
        default:
            attempt.outcome = Outcome::BadAnswer;
            return attempt;
    }
    attempt.timings = {Ms(transfer.easy, CURLINFO_CONNECT_TIME_T), -1, Ms(transfer.easy, CURLINFO_APPCONNECT_TIME_T),
                       Ms(transfer.easy, CURLINFO_STARTTRANSFER_TIME_T), Ms(transfer.easy, CURLINFO_TOTAL_TIME_T)};
    if (transfer.protocol == Protocol::Socks4 || transfer.protocol == Protocol::Socks5) {
        attempt.timings.proxyHandshakeMs = Ms(transfer.easy, CURLINFO_PRETRANSFER_TIME_T);
    }
    if (status >= 300 && status < 400) {
        attempt.outcome = Outcome::BadAnswer;
        attempt.detail = "redirect (" + std::to_string(status) + ")";
        return attempt;
    }
    if (status != 200) {
        attempt.outcome = Outcome::Tampered;
        attempt.detail = "status " + std::to_string(status) + " instead of the judge's 200";
        return attempt;
    }
    attempt.echo = ReadJudgeAnswer(transfer.body);
    switch (JudgeVerdict(attempt.echo, transfer.token)) {
        case EchoVerdict::Echoed:
            if (transfer.judgeSigns && !attempt.echo->digestPresent) {
                attempt.outcome = Outcome::Tampered;
                attempt.detail = "the judge's signature was stripped";
                break;
            }
            attempt.outcome = Outcome::Working;
            attempt.detail.clear();
            break;
        case EchoVerdict::TokenMissing:
            attempt.outcome = Outcome::Tampered;
            attempt.detail = "the token did not come back";
            break;
        case EchoVerdict::BodyChanged:
            attempt.outcome = Outcome::Tampered;
            attempt.detail = "the judge's answer was rewritten";
            break;
        case EchoVerdict::NotAnEcho:
            attempt.outcome = Outcome::Tampered;
            attempt.detail = "the answer is not the judge's";
            break;
    }
    attempt.body = std::move(transfer.body);
    return attempt;
}

// Our own addresses on every interface except loopback (a judge on loopback sees those).
std::vector<std::string> InterfaceAddresses() {
    std::vector<std::string> addresses;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        return addresses;
    }
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr ||
            (entry->ifa_addr->sa_family != AF_INET && entry->ifa_addr->sa_family != AF_INET6)) {
            continue;
        }
        char host[NI_MAXHOST];
        const socklen_t length = entry->ifa_addr->sa_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
        if (getnameinfo(entry->ifa_addr, length, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0) {
            continue;
        }
        std::string address = host;
        if (const auto scope = address.find('%'); scope != std::string::npos) {
            address.resize(scope);
        }
        if (ClassifyAddress(address) != AddressKind::Loopback &&
            std::find(addresses.begin(), addresses.end(), address) == addresses.end()) {
            addresses.push_back(address);
        }
    }
    freeifaddrs(list);
    return addresses;
}

// Whether a check's failure could be the judge's rather than the proxy's: any status but 200, a
// redirect or 407 (a proxy forwards the judge's 404, 500 or 502 as readily as its own), a
// connection cut or silent after the proxy took it, a SOCKS proxy that could not reach the judge.
// Such a verdict waits until the judge, asked directly, has answered.
bool JudgeMayBeToBlame(const Transfer& transfer, CURLcode code) {
    long status = 0;
    curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
    switch (code) {
        case CURLE_OK:
            return status != 200 && status != 407 && (status < 300 || status >= 400);
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
            return true;
        case CURLE_OPERATION_TIMEDOUT:
            return transfer.reachedProxy;
        case CURLE_PROXY: {
            long proxyError = 0;
            curl_easy_getinfo(transfer.easy, CURLINFO_PROXY_ERROR, &proxyError);
            return proxyError == CURLPX_REPLY_CONNECTION_REFUSED || proxyError == CURLPX_REPLY_HOST_UNREACHABLE ||
                   proxyError == CURLPX_REPLY_NETWORK_UNREACHABLE || proxyError == CURLPX_REPLY_TTL_EXPIRED ||
                   proxyError == CURLPX_REPLY_GENERAL_SERVER_FAILURE || proxyError == CURLPX_REQUEST_FAILED;
        }
        default:
            return false;
    }
}

// Why a judge asked directly did not echo us, in the user's words: what to mend differs between a
// name that does not resolve, a port that refuses, a certificate not trusted and a judge that
// answers but not with an echo.
std::string ProbeProblem(const Transfer& transfer, CURLcode code, long status) {
    const std::string error = transfer.error[0] != '\0' ? transfer.error : curl_easy_strerror(code);
    switch (code) {
        case CURLE_OK:
            return status != 200 ? "it answered status " + std::to_string(status)
                                 : "its answer is not an echo of our request (the token did not come back)";
        case CURLE_COULDNT_RESOLVE_HOST:
            return "name lookup failed (" + error + ")";
        case CURLE_COULDNT_CONNECT:
            return "connect failed (" + error + ")";
        case CURLE_OPERATION_TIMEDOUT:
            return "no answer in time (" + error + ")";
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
            return "TLS verification failed (" + error + "); trust its authority with ca in judges.toml or --judge-ca";
        case CURLE_WRITE_ERROR:
            return "its answer is larger than " + std::to_string(MaxJudgeAnswerBytes) + " bytes";
        default:
            return error;
    }
}

// Everything one run holds.
class Run {
public:
    Run(const CheckOptions& options, const std::vector<ProxyTarget>& targets,
        const std::function<void(CheckResult)>& onResult, const std::atomic<bool>& stop, CheckProgress* progress)
        : m_options(options),
          m_targets(targets),
          m_onResult(onResult),
          m_stop(stop),
          m_progress(progress),
          m_socketContext{&m_options.redirect} {}

    RunSummary Go();

private:
    struct ProxyState {
        std::size_t pending = 0;  // transfers not yet finished (retries and requeues included)
        std::map<Protocol, Attempt> attempts;
    };
    struct LiveJudge {
        Judge judge;
        bool alive = false;     // answered its latest probe, and no 429 since
        bool answered = false;  // answered a probe at some time in the run: checks wait for it
        bool givenUp = false;   // failed past judgeGiveUpAfter: never asked again this run
        bool probing = false;   // a probe is in flight
        bool toldDown = false;  // its stopping was said (once: a judge that flaps fills no screen)
        bool toldBack = false;  // its coming back was said
        bool signs = false;
        std::shared_ptr<const JudgeFront> front = std::make_shared<JudgeFront>();
        std::size_t checking = 0;           // checks through proxies to it, in flight
        std::chrono::milliseconds rest{0};  // the present back-off; 0 once a check through it worked
        Clock::time_point restUntil{};
        std::string problem;  // why it last failed, for the user
        // Checks whose failure it may have caused, held until its probe in flight says.
        std::vector<std::unique_ptr<Transfer>> suspects;
    };
    // A check to send (one proxy, one protocol) once a judge has room.
    struct Job {
        std::size_t proxy = 0;
        Protocol protocol = Protocol::Http;
        int attempt = 0;
        int requeues = 0;
    };

    [[nodiscard]] std::string NoJudgeAnswered() const;
    std::unique_ptr<Transfer> MakeTransfer(std::size_t proxy, Protocol protocol, std::size_t judge, int attempt);
    void Launch(std::unique_ptr<Transfer> transfer);
    void VerifyJudges(RunSummary& summary);
    std::optional<std::size_t> JudgeFor(Protocol protocol) const;  // the least busy live one with room
    // Whether some judge of the protocol's kind answered in this run (and, with `left`, is not given up).
    bool JudgeOfKind(Protocol protocol, bool left) const;
    void Probe(std::size_t judge);
    void ProbeRested();  // asks again every judge whose rest is over
    void Rest(std::size_t judge, std::string problem);
    void Requeue(const Transfer& transfer);  // to another judge, or unjudged past MaxRequeues
    void Start(const Job& job, std::size_t judge);
    void LaunchJobs();  // the waiting jobs that a judge has room for
    void Finished(std::unique_ptr<Transfer> finished, CURLcode code);
    void FinishedProbe(Transfer& transfer, CURLcode code);
    void FinishedAddressProbe(Transfer& transfer, CURLcode code);
    void LearnOwn(const std::vector<std::string>& addresses);
    void Record(std::size_t proxy, Protocol protocol, Attempt attempt);
    void Emit(std::size_t proxy);
    void Deliver(CheckResult result);  // counts it in the progress and hands it out
    void Drive();                      // runs the multi loop until nothing is in flight or queued
    void FillFromQueue();

    const CheckOptions& m_options;
    const std::vector<ProxyTarget>& m_targets;
    const std::function<void(CheckResult)>& m_onResult;
    const std::atomic<bool>& m_stop;
    CheckProgress* m_progress;
    SocketContext m_socketContext;
    std::size_t m_concurrency = DefaultConcurrency;

    HandlePool m_handles{DefaultConcurrency};  // before the transfers: they give their handles back to it
    CURLM* m_multi = nullptr;
    std::map<CURL*, std::unique_ptr<Transfer>> m_inFlight;
    std::deque<Job> m_jobs;  // retries, requeues and new checks waiting for a judge with room
    std::size_t m_nextTarget = 0;
    std::map<std::size_t, ProxyState> m_states;
    std::vector<LiveJudge> m_judges;
    std::vector<std::string> m_own;
    std::vector<std::string> m_notes;
    std::size_t m_skipped = 0;
    std::size_t m_notChecked = 0;
    bool m_checking = false;  // false while the judges are verified: proxies wait for that
};

std::unique_ptr<Transfer> Run::MakeTransfer(std::size_t proxy, Protocol protocol, std::size_t judge, int attempt) {
    auto transfer = std::make_unique<Transfer>(m_handles);
    transfer->proxy = proxy;
    transfer->protocol = protocol;
    transfer->judge = judge;
    transfer->attempt = attempt;
    transfer->token = NewToken();
    transfer->judgeSigns = m_judges[judge].signs;
    CURL* easy = transfer->easy;
    const Judge& target = m_judges[judge].judge;
    curl_easy_setopt(easy, CURLOPT_URL, WithToken(target.url, transfer->token).c_str());
    transfer->headers = curl_slist_append(nullptr, (std::string(TokenHeader) + ": " + transfer->token).c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->headers);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, "Mozilla/5.0");
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);  // one check, one connection: no state carried over
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    // Proxies are numeric addresses and each is met once: a cache of them only grows, and libcurl
    // walks it on every lookup, which makes a long list slower with every proxy.
    curl_easy_setopt(easy, CURLOPT_DNS_CACHE_TIMEOUT, 0L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_options.connectTimeout.count()));
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(m_options.totalTimeout.count()));
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, WriteBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->error);
    curl_easy_setopt(easy, CURLOPT_PRIVATE, transfer.get());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, OpenSocket);
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, &m_socketContext);
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, CloseSocket);
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, transfer.get());
    if (!target.caFile.empty()) {
        curl_easy_setopt(easy, CURLOPT_CAINFO, target.caFile.c_str());
    }
    if (!m_options.bindAddress.empty()) {
        curl_easy_setopt(easy, CURLOPT_INTERFACE, ("host!" + m_options.bindAddress).c_str());
    }
    if (proxy >= AddressProbe) {
        curl_easy_setopt(easy, CURLOPT_PROXY, "");  // a probe goes straight to the judge, whatever the environment says
    } else {
        curl_easy_setopt(easy, CURLOPT_PROXY, ProxyUrl(m_targets[proxy], protocol).c_str());
        curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
        // https goes through a CONNECT tunnel by itself; plain http is sent to the proxy as a GET.
        curl_easy_setopt(easy, CURLOPT_HTTPPROXYTUNNEL, 0L);
    }
    return transfer;
}

void Run::Launch(std::unique_ptr<Transfer> transfer) {
    CURL* easy = transfer->easy;
    if (curl_multi_add_handle(m_multi, easy) != CURLM_OK) {
        Finished(std::move(transfer), CURLE_FAILED_INIT);
        return;
    }
    m_inFlight.emplace(easy, std::move(transfer));
}

std::optional<std::size_t> Run::JudgeFor(Protocol protocol) const {
    const bool https = protocol == Protocol::Https;
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < m_judges.size(); ++i) {
        const LiveJudge& judge = m_judges[i];
        const bool room = judge.judge.maxChecks == 0 || judge.checking < judge.judge.maxChecks;
        if (judge.alive && room && judge.judge.Https() == https &&
            (!best || judge.checking < m_judges[*best].checking)) {
            best = i;
        }
    }
    return best;
}

bool Run::JudgeOfKind(Protocol protocol, bool left) const {
    const bool https = protocol == Protocol::Https;
    return std::any_of(m_judges.begin(), m_judges.end(), [&](const LiveJudge& judge) {
        return judge.answered && judge.judge.Https() == https && !(left && judge.givenUp);
    });
}

void Run::Probe(std::size_t judge) {
    m_judges[judge].probing = true;
    Launch(MakeTransfer(SIZE_MAX, Protocol::Http, judge, 0));
}

void Run::ProbeRested() {
    const auto now = Clock::now();
    for (std::size_t i = 0; i < m_judges.size(); ++i) {
        const LiveJudge& judge = m_judges[i];
        if (!judge.alive && !judge.givenUp && !judge.probing && now >= judge.restUntil) {
            Probe(i);
        }
    }
}

void Run::Rest(std::size_t index, std::string problem) {
    LiveJudge& judge = m_judges[index];
    judge.alive = false;
    judge.problem = std::move(problem);
    judge.rest = judge.rest.count() == 0 ? m_options.judgeRest : judge.rest * 2;
    if (judge.rest > m_options.judgeGiveUpAfter) {
        judge.givenUp = true;
        if (judge.answered) {
            m_notes.push_back("judge " + judge.judge.url + " given up for this run: " + judge.problem);
        }
        return;
    }
    judge.restUntil = Clock::now() + judge.rest;
    if (judge.answered && !judge.toldDown) {
        judge.toldDown = true;
        m_notes.push_back("judge " + judge.judge.url + " stopped answering (" + judge.problem +
                          "); its checks waited or went to another judge while it was asked again");
    }
}

void Run::Requeue(const Transfer& transfer) {
    if (transfer.requeues >= MaxRequeues) {
        Attempt attempt;
        attempt.outcome = Outcome::NotChecked;
        attempt.detail = "its judges kept failing";
        Record(transfer.proxy, transfer.protocol, std::move(attempt));
        return;
    }
    m_jobs.push_front({transfer.proxy, transfer.protocol, transfer.attempt, transfer.requeues + 1});
}

void Run::Start(const Job& job, std::size_t judge) {
    ++m_judges[judge].checking;
    auto transfer = MakeTransfer(job.proxy, job.protocol, judge, job.attempt);
    transfer->requeues = job.requeues;
    Launch(std::move(transfer));
}

void Run::LaunchJobs() {
    for (std::size_t n = m_jobs.size(); n > 0 && m_inFlight.size() < m_concurrency; --n) {
        const Job job = m_jobs.front();
        m_jobs.pop_front();
        if (const auto judge = JudgeFor(job.protocol)) {
            Start(job, *judge);
        } else if (!JudgeOfKind(job.protocol, true)) {
            Attempt attempt;
            attempt.outcome = Outcome::NotChecked;
            attempt.detail = "no judge was left to ask";
            Record(job.proxy, job.protocol, std::move(attempt));
        } else {
            m_jobs.push_back(job);  // waits for a judge with room, or one back from its rest
        }
    }
}

void Run::VerifyJudges(RunSummary& summary) {
    for (const Judge& judge : m_options.judges) {
        LiveJudge live;
        live.judge = judge;
        m_judges.push_back(std::move(live));
    }
    // Every judge is asked at once, straight, with a token of its own.
    for (std::size_t i = 0; i < m_judges.size(); ++i) {
        Probe(i);
    }
    Drive();
    // A probe reaches a judge over one family; a proxy may reach it over the other, and a
    // transparent one then shows our address of that family.
    for (std::size_t i = 0; i < m_judges.size(); ++i) {
        for (const long family : {CURL_IPRESOLVE_V4, CURL_IPRESOLVE_V6}) {
            if (m_judges[i].alive) {
                auto probe = MakeTransfer(AddressProbe, Protocol::Http, i, 0);
                curl_easy_setopt(probe->easy, CURLOPT_IPRESOLVE, family);
                Launch(std::move(probe));
            }
        }
    }
    Drive();
    for (const auto& judge : m_judges) {
        if (!judge.alive && !m_stop.load()) {
            summary.notes.push_back("judge " + judge.judge.url + " passed over: " + judge.problem);
        }
    }
    LearnOwn(InterfaceAddresses());
}

void Run::LearnOwn(const std::vector<std::string>& addresses) {
    for (const std::string& address : addresses) {
        if (std::find(m_own.begin(), m_own.end(), address) == m_own.end()) {
            m_own.push_back(address);
        }
    }
}

void Run::FinishedAddressProbe(Transfer& transfer, CURLcode code) {
    long status = 0;
    curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
    const auto echo = code == CURLE_OK && status == 200 ? ReadJudgeAnswer(transfer.body) : std::nullopt;
    if (JudgeVerdict(echo, transfer.token) == EchoVerdict::Echoed) {
        LearnOwn(ReadJudgeFront(*echo).ownAddresses);
    }
}

std::string Run::NoJudgeAnswered() const {
    std::string text = "no judge answered; a check needs one that echoes our request:";
    for (const LiveJudge& judge : m_judges) {
        text += "\n  " + judge.judge.url + ": " + judge.problem;
    }
    return text +
           "\nA judge of your own works best: run `harvora-cli judge --listen 0.0.0.0:8080` on a server you "
           "control and check with --judge http://that.server:8080/ (--judge-ca FILE trusts the authority of an "
           "https judge's certificate).";
}

void Run::FinishedProbe(Transfer& transfer, CURLcode code) {
    LiveJudge& judge = m_judges[transfer.judge];
    long status = 0;
    curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
    const auto echo = code == CURLE_OK && status == 200 ? ReadJudgeAnswer(transfer.body) : std::nullopt;
    const bool alive = JudgeVerdict(echo, transfer.token) == EchoVerdict::Echoed;
    judge.probing = false;
    auto held = std::move(judge.suspects);
    judge.suspects.clear();
    if (!alive) {
        Rest(transfer.judge, ProbeProblem(transfer, code, status));
        for (const auto& suspect : held) {
            Requeue(*suspect);  // not the proxy's fault: another judge, or this one back from its rest
        }
        return;
    }
    if (!judge.alive && judge.toldDown && !judge.toldBack) {
        m_notes.push_back("judge " + judge.judge.url + " answers again");
        judge.toldBack = true;
    }
    // Its back-off stays until a check through it works: a judge that answers us but keeps
    // refusing proxied requests (429) rests longer each time.
    judge.alive = true;
    judge.answered = true;
    judge.problem.clear();
    judge.signs = echo->digestPresent;
    judge.front = std::make_shared<const JudgeFront>(ReadJudgeFront(*echo));
    LearnOwn(judge.front->ownAddresses);
    // The judge answers: the held verdicts are the proxies' own.
    for (auto& suspect : held) {
        Attempt attempt = JudgeAttempt(*suspect, suspect->code);
        attempt.judge = judge.judge.url;
        attempt.front = judge.front;
        Record(suspect->proxy, suspect->protocol, std::move(attempt));
    }
}

void Run::Finished(std::unique_ptr<Transfer> finished, CURLcode code) {
    Transfer& transfer = *finished;
    if (transfer.proxy == SIZE_MAX) {
        FinishedProbe(transfer, code);
        return;
    }
    if (transfer.proxy == AddressProbe) {
        FinishedAddressProbe(transfer, code);
        return;
    }
    LiveJudge& judge = m_judges[transfer.judge];
    --judge.checking;
    long status = 0;
    curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
    if (code == CURLE_OK && status == 429) {
        // The judge's own word that it takes no more from us for now: nothing of the proxy.
        if (judge.alive) {
            Rest(transfer.judge, "it answered 429 (too many requests)");
        }
        Requeue(transfer);
        return;
    }
    if (WorthRetrying(code, transfer.reachedProxy, transfer.attempt)) {
        m_jobs.push_front({transfer.proxy, transfer.protocol, 1, transfer.requeues});
        return;
    }
    if (JudgeMayBeToBlame(transfer, code)) {
        if (!judge.alive) {
            Requeue(transfer);  // the judge is known to be failing: ask another
            return;
        }
        transfer.code = code;
        judge.suspects.push_back(std::move(finished));  // judged once the judge, asked directly, has spoken
        if (!judge.probing) {
            Probe(transfer.judge);
        }
        return;
    }
    Attempt attempt = JudgeAttempt(transfer, code);
    attempt.judge = judge.judge.url;
    attempt.front = judge.front;
    if (attempt.outcome == Outcome::Working) {
        judge.rest = std::chrono::milliseconds(0);
    }
    Record(transfer.proxy, transfer.protocol, std::move(attempt));
}

void Run::Record(std::size_t proxy, Protocol protocol, Attempt attempt) {
    ProxyState& state = m_states[proxy];
    state.attempts[protocol] = std::move(attempt);
    if (--state.pending == 0) {
        Emit(proxy);
    }
}

void Run::Emit(std::size_t proxy) {
    const ProxyTarget& target = m_targets[proxy];
    ProxyState& state = m_states[proxy];
    CheckResult result;
    result.host = target.host;
    result.port = target.port;
    const Attempt* best = nullptr;
    const Attempt* plain = nullptr;  // the working attempt that went over plain http
    const Attempt* tampered = nullptr;
    for (const auto& [protocol, attempt] : state.attempts) {
        if (attempt.outcome == Outcome::Tampered) {
            result.tampered |= Bit(protocol);
            tampered = tampered == nullptr ? &attempt : tampered;
        }
        if (attempt.outcome == Outcome::Working) {
            result.protocols |= Bit(protocol);
            if (protocol != Protocol::Https && (plain == nullptr || protocol == Protocol::Http)) {
                plain = &attempt;
            }
        }
        const bool better = best == nullptr || Rank(attempt.outcome) > Rank(best->outcome) ||
                            (attempt.outcome == Outcome::Working && best->outcome == Outcome::Working &&
                             attempt.timings.totalMs < best->timings.totalMs);
        if (better) {
            best = &attempt;
        }
    }
    if (best != nullptr) {
        result.outcome = best->outcome;
        result.detail = best->detail;
        result.judge = best->judge;
        result.timings = best->timings;
        if (best->echo) {
            result.exitAddress = ExitAddress(*best->echo, *best->front);
        }
        if (best->outcome == Outcome::Working && tampered != nullptr) {
            // A proxy that works over one protocol and tampers with another (a CONNECT tunnel to
            // another certificate) must not pass for a clean one.
            result.detail = ProtocolNames(result.tampered) + " tampered: " + tampered->detail;
        }
    }
    if (plain != nullptr && plain->echo) {
        const auto finding =
            JudgeAnonymity(*plain->echo, plain->body, OwnAddressesSeenBy(target.host, m_own), *plain->front);
        result.anonymity = finding.anonymity;
        result.revealingHeader = finding.header;
        result.exitAddress = ExitAddress(*plain->echo, *plain->front);
    }
    result.exitDiffers = !result.exitAddress.empty() && result.exitAddress != target.host;
    if (m_options.geo) {
        result.country = m_options.geo->Country(target.host);
        result.exitCountry = result.exitAddress.empty() ? "" : m_options.geo->Country(result.exitAddress);
    }
    m_states.erase(proxy);
    Deliver(std::move(result));
}

void Run::Deliver(CheckResult result) {
    if (result.outcome == Outcome::NotChecked) {
        ++m_notChecked;
    }
    if (m_progress != nullptr) {
        m_progress->done.fetch_add(1);
        if (result.outcome == Outcome::Working) {
            m_progress->working.fetch_add(1);
        }
    }
    m_onResult(std::move(result));
}

void Run::FillFromQueue() {
    LaunchJobs();
    while (m_checking && m_inFlight.size() + m_jobs.size() < m_concurrency && m_nextTarget < m_targets.size()) {
        const std::size_t proxy = m_nextTarget++;
        const ProxyTarget& target = m_targets[proxy];
        if (!m_options.allowPrivate && ClassifyAddress(target.host) != AddressKind::Public) {
            ++m_skipped;
            CheckResult skipped;
            skipped.host = target.host;
            skipped.port = target.port;
            skipped.outcome = Outcome::Skipped;
            skipped.detail = "private, loopback or reserved address (--allow-private checks it)";
            Deliver(std::move(skipped));
            continue;
        }
        const ProtocolSet protocols =
            target.protocols != 0 && !m_options.forceProtocols ? target.protocols : m_options.defaultProtocols;
        ProxyState& state = m_states[proxy];
        for (const Protocol protocol : {Protocol::Http, Protocol::Https, Protocol::Socks4, Protocol::Socks5}) {
            // Without a judge for it (an https check where no https judge ever answered): not the proxy's fault.
            if ((protocols & Bit(protocol)) != 0 && JudgeOfKind(protocol, false)) {
                ++state.pending;
                m_jobs.push_back({proxy, protocol});
            }
        }
        if (state.pending == 0) {
            m_states.erase(proxy);
            CheckResult unchecked;
            unchecked.host = target.host;
            unchecked.port = target.port;
            unchecked.outcome = Outcome::Skipped;
            unchecked.detail = "no judge for its protocols";
            Deliver(std::move(unchecked));
            continue;
        }
        LaunchJobs();
    }
}

void Run::Drive() {
    for (;;) {
        if (m_stop.load()) {
            return;
        }
        if (m_checking) {
            ProbeRested();
        }
        FillFromQueue();
        if (m_inFlight.empty() && m_jobs.empty() && (!m_checking || m_nextTarget == m_targets.size())) {
            return;
        }
        int running = 0;
        curl_multi_perform(m_multi, &running);
        int left = 0;
        bool finishedAny = false;
        while (CURLMsg* message = curl_multi_info_read(m_multi, &left)) {
            if (message->msg != CURLMSG_DONE) {
                continue;
            }
            CURL* easy = message->easy_handle;
            const CURLcode code = message->data.result;
            curl_multi_remove_handle(m_multi, easy);
            auto node = m_inFlight.extract(easy);
            Finished(std::move(node.mapped()), code);
            finishedAny = true;
        }
        // Freed places are filled at once rather than after the next wait for socket activity.
        const bool waiting = (m_checking && m_nextTarget < m_targets.size()) || !m_jobs.empty();
        if (!m_inFlight.empty() && !(finishedAny && waiting)) {
            curl_multi_poll(m_multi, nullptr, 0, PollMs, nullptr);
        }
    }
}

RunSummary Run::Go() {
    RunSummary summary;
    const auto limit = LimitConcurrency(m_options.concurrency);
    m_concurrency = limit.concurrency;
    m_handles.Keep(m_concurrency);
    if (!limit.note.empty()) {
        summary.notes.push_back(limit.note);
    }
    if (m_options.geo) {
        summary.notes.insert(summary.notes.end(), m_options.geo->Notes().begin(), m_options.geo->Notes().end());
    }
    m_multi = curl_multi_init();
    curl_multi_setopt(m_multi, CURLMOPT_MAX_TOTAL_CONNECTIONS, static_cast<long>(m_concurrency));
    VerifyJudges(summary);
    const bool judged = JudgeOfKind(Protocol::Http, false) || JudgeOfKind(Protocol::Https, false);
    // Stopped while the judges were asked: nothing was checked, and no judge is to blame.
    if (!judged && !m_stop.load()) {
        summary.error = m_options.judges.empty() ? "no judge to check against" : NoJudgeAnswered();
    } else if (judged && !m_stop.load()) {
        m_checking = true;
        Drive();
    }
    summary.interrupted = m_stop.load() || m_nextTarget < m_targets.size() || !m_states.empty();
    summary.notChecked = m_notChecked;
    for (auto& [easy, transfer] : m_inFlight) {
        curl_multi_remove_handle(m_multi, easy);
    }
    m_inFlight.clear();
    m_jobs.clear();
    for (LiveJudge& judge : m_judges) {
        judge.suspects.clear();
    }
    curl_multi_cleanup(m_multi);
    summary.notes.insert(summary.notes.end(), m_notes.begin(), m_notes.end());
    summary.ownAddresses = m_own;
    summary.skippedPrivate = m_skipped;
    return summary;
}

}  // namespace

ConcurrencyLimit LimitConcurrency(std::size_t asked) {
    asked = std::clamp<std::size_t>(asked, 1, MaxConcurrency);
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return {asked, {}};
    }
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max == RLIM_INFINITY ? std::max<rlim_t>(limit.rlim_cur, 65536) : limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) {
            limit = raised;
        }
    }
    const std::size_t usable =
        limit.rlim_cur > ReservedDescriptors ? static_cast<std::size_t>(limit.rlim_cur) - ReservedDescriptors : 1;
    if (asked <= usable) {
        return {asked, {}};
    }
    return {usable, "checking " + std::to_string(usable) + " at once instead of " + std::to_string(asked) +
                        ": the open-file limit is " + std::to_string(limit.rlim_cur) + " (raise it with ulimit -n)"};
}

RunSummary RunChecks(const CheckOptions& options, const std::vector<ProxyTarget>& targets,
                     const std::function<void(CheckResult)>& onResult, const std::atomic<bool>& stop,
                     CheckProgress* progress) {
    Run run(options, targets, onResult, stop, progress);
    return run.Go();
}

}  // namespace Check
