// The loopback web of bench/sources-bench.sh: serves a directory tree of pages (<root>/<host>/<path>)
// as the harvester's HTTP proxy on 127.0.0.1, prints its port, and runs until its standard input
// closes. Then it writes every address it was asked for, one a line, so that the plain
// downloader of the comparison fetches exactly the same pages.
// Usage: list_web ROOT ASKED_FILE
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "testweb/server.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: list_web ROOT ASKED_FILE\n");
        return 2;
    }
    TestWeb::ServerOptions options;
    options.root = argv[1];
    TestWeb::Server web(options);
    if (!web.Running()) {
        std::fprintf(stderr, "list_web: %s\n", web.Error().c_str());
        return 1;
    }
    std::printf("%u\n", static_cast<unsigned>(web.Port()));
    std::fflush(stdout);

    for (std::string line; std::getline(std::cin, line);) {
    }
    const std::vector<TestWeb::Request> requests = web.Requests();
    web.Stop();

    std::ofstream asked(argv[2]);
    for (const TestWeb::Request& request : requests) {
        if (!request.requestLine.starts_with("CONNECT ")) {
            asked << "http://" << request.host << request.target << '\n';
        }
    }
    return asked.good() ? 0 : 1;
}
