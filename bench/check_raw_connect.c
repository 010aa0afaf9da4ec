// The floor for checking refused proxies: the least a program can do to learn that an address
// refuses, a non-blocking connect to each "ipv4:port" line of standard input, at most IN_FLIGHT
// at once, each given TIMEOUT_MS. Prints how many were refused, connected and timed out.
// Usage: check_raw_connect IN_FLIGHT TIMEOUT_MS < list
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

enum { MaxInFlight = 8192 };

static long long NowMs(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

int main(int argc, char** argv) {
    const int inFlight = argc > 1 ? atoi(argv[1]) : 512;
    const int timeoutMs = argc > 2 ? atoi(argv[2]) : 2000;
    if (inFlight < 1 || inFlight > MaxInFlight || timeoutMs < 1) {
        fprintf(stderr, "usage: check_raw_connect IN_FLIGHT(1..%d) TIMEOUT_MS < list\n", MaxInFlight);
        return 2;
    }
    static struct pollfd fds[MaxInFlight];
    static long long started[MaxInFlight];
    int open = 0;
    long refused = 0, connected = 0, timedOut = 0;
    char line[256];
    int more = 1;
    while (more || open > 0) {
        while (more && open < inFlight) {
            if (!fgets(line, sizeof line, stdin)) {
                more = 0;
                break;
            }
            char* colon = strrchr(line, ':');
            if (colon == NULL) {
                continue;
            }
            *colon = '\0';
            struct sockaddr_in address = {.sin_family = AF_INET, .sin_port = htons((unsigned short)atoi(colon + 1))};
            if (inet_pton(AF_INET, line, &address.sin_addr) != 1) {
                continue;
            }
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (fd < 0) {
                perror("socket");
                return 1;
            }
            if (connect(fd, (struct sockaddr*)&address, sizeof address) == 0) {
                ++connected;
                close(fd);
            } else if (errno == EINPROGRESS) {
                fds[open] = (struct pollfd){.fd = fd, .events = POLLOUT};
                started[open++] = NowMs();
            } else {
                ++refused;
                close(fd);
            }
        }
        if (open == 0) {
            continue;
        }
        poll(fds, (nfds_t)open, 10);
        const long long now = NowMs();
        for (int i = open - 1; i >= 0; --i) {
            int error = 0;
            socklen_t length = sizeof error;
            if (fds[i].revents != 0) {
                getsockopt(fds[i].fd, SOL_SOCKET, SO_ERROR, &error, &length);
                error == 0 ? ++connected : ++refused;
            } else if (now - started[i] >= timeoutMs) {
                ++timedOut;
            } else {
                continue;
            }
            close(fds[i].fd);
            fds[i] = fds[--open];
            started[i] = started[open];
        }
    }
    printf("%ld refused, %ld connected, %ld timed out\n", refused, connected, timedOut);
    return 0;
}
