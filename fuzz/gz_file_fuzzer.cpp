// Fuzz target: CGzFile reading a downloaded list file, gzip or not. The input is the file.
// Open, ReadAllText, Close as the compressed-list download does; the text stays within the
// reader's limit and ends before any zero byte, and a file that is not gzip passes unchanged.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "net/gz_file.h"
#include "scratch_file.h"

namespace {

using Fuzz::Require;

// Smaller than the download's limit so that a bomb costs little time per run; the limit's code
// is the same whatever its value.
constexpr std::size_t kLimit = 1 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Fuzz::ScratchFile file;
    file.Write(data, size);

    Net::CGzFile gz(kLimit);
    Require(gz.Open(file.Path(), 2), "a readable file opens");
    Require(gz.IsOpen(), "IsOpen after Open");
    std::string text = "untouched";
    const bool read = gz.ReadAllText(text);
    (void)gz.Close();
    Require(!gz.IsOpen(), "IsOpen after Close");

    if (!read) {
        Require(text == "untouched", "a failed read changed the text");
        return 0;
    }
    Require(text.size() <= kLimit, "the text passed the limit");
    Require(text.find('\0') == std::string::npos, "the text runs past a zero byte");
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (size > 0 && data[0] != 0x1f) {
        // Not gzip: the file itself, up to its first zero byte.
        Require(text == input.substr(0, input.find('\0')), "a plain file was changed");
    }
    return 0;
}
