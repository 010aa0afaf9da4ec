// Fuzz target: the fetcher's URL normalisation. The result is trimmed, names a scheme (has a
// ":"), keeps a URL that already had one, and normalising again changes nothing.
#include <cstddef>
#include <cstdint>
#include <string>

#include "check.h"
#include "net/robot_internet.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string url(reinterpret_cast<const char*>(data), size);
    const std::string normalised = Net::NormaliseUrl(url);
    constexpr const char* kSpace = " \t\r\n\v\f";
    Fuzz::Require(normalised.find(':') != std::string::npos, "no scheme after normalising");
    Fuzz::Require(normalised.find_first_of(kSpace) != 0, "leading white space kept");
    Fuzz::Require(normalised.find_last_of(kSpace) != normalised.size() - 1, "trailing white space kept");
    Fuzz::Require(normalised.size() <= url.size() + 7, "normalising added more than a scheme");
    Fuzz::Require(Net::NormaliseUrl(normalised) == normalised, "normalising twice changed the URL");
    if (url.find(':') != std::string::npos) {
        Fuzz::Require(url.find(normalised) != std::string::npos, "a URL with a scheme was rewritten");
    }
    return 0;
}
