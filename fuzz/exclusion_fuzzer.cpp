// Fuzz target: the exclusion file's line parser and IsExcluded. The input is the file. Every
// line is also looked up as a candidate, and a plain address line (a.b.c.d) must come out
// excluded once loaded.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "scratch_file.h"
#include "store/exclusion_table.h"

namespace {

// Lines this long or longer are read in pieces; a plain address is far shorter.
constexpr std::size_t kWholeLine = 400;

// A small table limit keeps a huge range cheap; the limit's code is the same whatever its value.
constexpr std::size_t kMaxEntries = 1 << 12;

bool IsPlainAddress(std::string_view line) {
    return line.size() < kWholeLine && std::count(line.begin(), line.end(), '.') == 3 &&
           std::all_of(line.begin(), line.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Fuzz::ScratchFile file;
    file.Write(data, size);
    Store::ExclusionTable table(kMaxEntries);
    Fuzz::Require(table.Load(file.Path()), "a readable exclusion file loads");

    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // Ranges, or more lines than the limit, may fill the table, after which lines are dropped.
    const bool mayBeFull = text.find('[') != std::string_view::npos ||
                           static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) >= kMaxEntries;
    for (std::size_t begin = 0; begin <= text.size();) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const std::string_view line = text.substr(begin, end - begin);
        const std::string candidate = std::string(line) + ":8080";
        const bool excluded = table.IsExcluded(candidate);
        if (!mayBeFull && IsPlainAddress(line)) {
            Fuzz::Require(excluded, "a listed address is not excluded");
        }
        (void)table.IsExcluded(line);
        begin = end + 1;
    }
    return 0;
}
