// The limits of the HTTP layer, each with the answer a request over it gets. A service may
// lower or raise them; the defaults suit an API whose requests are a line and a few headers.
#pragma once

#include <chrono>
#include <cstddef>

namespace Server {

struct HttpLimits {
    // Request line and headers together (431): browsers and clients send 1-8 KB; twice the
    // largest leaves room for long cookies while one request can never cost more.
    std::size_t maxHeaderBytes = 16 * 1024;
    // Header lines (431): a real client sends a few dozen; each costs a stored name and value.
    std::size_t maxHeaderLines = 100;
    // The request target alone (414): the longest query our services take is far shorter.
    std::size_t maxRequestTarget = 8 * 1024;
    // From the first byte (or the connection) to the request's last byte (408). A whole deadline,
    // not one per read: a client that trickles a byte at a time is cut when it passes.
    std::chrono::milliseconds requestDeadline{10'000};
    // A kept-alive connection waits this long for its next request, then is closed quietly.
    std::chrono::milliseconds idleKeepAlive{5'000};
    // A client that takes no byte of an answer for this long is cut: it would hold its buffer
    // (one piece of a streamed answer) forever.
    std::chrono::milliseconds writeStall{30'000};
};

}  // namespace Server
