// The download of a compressed list (sites 55 and 56): into a private temporary file, read
// back through CGzFile, the file removed on every path.
#pragma once

#include <cstddef>
#include <string>

#include "net/robot_internet.h"

namespace Net {

struct CompressedListRequest {
    std::string pageUrl;
    // Tried once after a failed first download; empty: the same address again at once.
    std::string fallbackUrl;
    // "tmp_" (site 55) or "tmpp_" (site 56).
    std::string tempPrefix;
    std::size_t maxTextBytes = 64u << 20;
};

struct CompressedListResult {
    bool downloaded = false;  // false: both downloads failed, no recipe runs
    std::string pageUrl;      // the address that was read (the fallback after a first failure)
    std::string pageText;     // " " when the file could not be opened
};

[[nodiscard]] CompressedListResult FetchCompressedList(CRobotInternet& fetcher, const CompressedListRequest& request);

}  // namespace Net
