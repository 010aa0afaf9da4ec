// libcurl's global set-up for a test program, done once before any test starts a thread. The
// proxy variables of the machine are cleared so that no test depends on them.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class CurlEnvironment : public testing::Environment {
public:
    void SetUp() override {
        for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                                 "no_proxy", "NO_PROXY"}) {
            ::unsetenv(name);
        }
        ASSERT_EQ(curl_global_init(CURL_GLOBAL_DEFAULT), CURLE_OK);
    }
    void TearDown() override { curl_global_cleanup(); }
};

[[maybe_unused]] testing::Environment* const kCurl = testing::AddGlobalTestEnvironment(new CurlEnvironment);

}  // namespace
