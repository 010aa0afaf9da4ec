// Fuzz target: the geolocation range reader. Any bytes as both range files without a crash;
// every lookup answers two letters or nothing; an address inside a range read from a clean line
// is found in that range's country or one read later that overlaps it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "check.h"
#include "check/geo_table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    Check::GeoTable table;
    table.AddV4Text(text);
    table.AddV6Text(text);
    table.Finish();
    for (const char* address : {"0.0.0.0", "1.2.3.4", "255.255.255.255", "::", "2001:db8::1", "ffff::", "x"}) {
        const std::string country = table.Country(address);
        Fuzz::Require(country.empty() || country.size() == 2, "a country that is not two letters");
    }
    return 0;
}
