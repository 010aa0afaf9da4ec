// The pool's HTTP API (cpp-httplib): GET /proxies, GET /proxy/random, GET /stats, GET /health and
// POST /proxies/{ip:port}/bad, on its own thread, with a bearer token when one is given.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "serve/api_request.h"

namespace Serve {

struct ServeOptions {
    ListenAddress listen;
    std::string token;  // empty: no authentication (allowed on loopback only)
    std::filesystem::path pool;
    // How old /proxy/random's snapshot of the working set may grow before a pick starts loading a
    // fresh one in the background (picks cost no query, and go on from the old one meanwhile): a
    // recheck's changes are seen within this time and a load's. A report through the API is seen
    // by the reporter's next pick.
    std::chrono::milliseconds snapshotAge{5000};
};

class ApiServer {
public:
    // Opens the pool and binds the address; the server then answers on a thread of its own until
    // Stop or destruction. Nothing and a message when the pool or the address cannot be had, or
    // an address off loopback is asked for without a token.
    [[nodiscard]] static std::unique_ptr<ApiServer> Start(const ServeOptions& options, std::string& error);
    ApiServer(const ApiServer&) = delete;
    ApiServer& operator=(const ApiServer&) = delete;
    ~ApiServer();

    int Port() const;
    void Stop();
    // Another writer (a harvest, a recheck) changed the pool: the next pick reads it afresh.
    void PoolChanged();

    class Impl;

private:
    explicit ApiServer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

}  // namespace Serve
