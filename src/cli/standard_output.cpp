// Reports a failed write of standard output once, with the system's reason.
#include "cli/standard_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace Cli {

bool FinishStandardOutput() {
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    if (flushed && !std::ferror(stdout)) {
        return true;
    }
    // A write that failed before the flush left its reason behind only when the flush failed too.
    const int reason = flushed ? 0 : errno;
    std::fprintf(stderr, "harvora-cli: cannot write to standard output%s%s\n", reason ? ": " : "",
                 reason ? std::strerror(reason) : "");
    return false;
}

}  // namespace Cli
