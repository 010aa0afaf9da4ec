// The site configuration: built-in placeholders, overrides from a TOML file, and errors that
// name the file and line while the built-in values stay.
#include "engine/site_config.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

class SiteConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the running test's name make each path unique per process and per
        // test, so parallel runs and the tests in one run never share a file.
        m_file = std::filesystem::temp_directory_path() /
                 ("harvora-sites-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".toml");
    }
    // MissingFileIsAnError never writes the file; the non-throwing remove overload just returns
    // false, so the same teardown serves every test.
    void TearDown() override { std::filesystem::remove(m_file); }

    // Writes the text to the fixture's file and loads it into config; the result is the loader's
    // message, empty on success.
    std::optional<std::string> Load(const std::string& text, Engine::SiteConfig& config) {
        // The temporary ofstream is flushed and closed at the end of this statement, before the
        // loader opens the file.
        std::ofstream(m_file) << text;
        return Engine::LoadSiteConfig(m_file, config);
    }

    std::filesystem::path m_file;
};

TEST_F(SiteConfigTest, DefaultsDeriveEverySpecialAddress) {
    const Engine::SiteConfig config = Engine::DefaultSiteConfig();
    EXPECT_EQ(config.Site5StartUrl(), "http://site05.harvora.test/mfzy/daili/");
    EXPECT_EQ(config.Site23ListUrl(), "http://site23.harvora.test/index.php");
    EXPECT_EQ(config.Site34ForumUrl(), "http://site34.harvora.test/viewforum.php?id=21");
    EXPECT_EQ(config.Site41StartUrl(), "http://site41.harvora.test/");
    EXPECT_EQ(config.Site44PagesAddress(), "http://site44.harvora.test/v4/proxy/");
    EXPECT_EQ(config.Site4RefererHost(), "site04.harvora.test");
    EXPECT_EQ(config.Site55FallbackUrl(), "http://mirror.site55.harvora.test/getproxylist.php?action=ok");
    EXPECT_EQ(config.Site56ListFragment(), "site56.harvora.test/proxylists/all.gz");
    // Sites 11 and 12 share a host yet keep separate fragments, so each is told apart by its path.
    EXPECT_EQ(config.Fragments(11), std::vector<std::string>{"site11.harvora.test/proxy-list"});
    EXPECT_EQ(config.Fragments(12), std::vector<std::string>{"site11.harvora.test/proxylist/"});
    EXPECT_EQ(config.Fragments(55), (std::vector<std::string>{"site55.harvora.test", "mirror.site55.harvora.test"}));
    // No site's fragment is found in another site's base address, so identification is exact.
    for (int a = 1; a <= Engine::SiteCount; ++a) {
        for (int b = 1; b <= Engine::SiteCount; ++b) {
            if (a == b || config.hosts[a] == config.hosts[b]) {
                continue;
            }
            for (const std::string& fragment : config.Fragments(a)) {
                EXPECT_EQ(config.BaseUrl(b).find(fragment), std::string::npos) << a << " in " << b;
            }
        }
    }
}

TEST_F(SiteConfigTest, FileOverridesHostsFragmentsAndLinks) {
    Engine::SiteConfig config = Engine::DefaultSiteConfig();
    // Only the keys named here change; every other site keeps its built-in host and fragments.
    const auto error = Load(R"(
[sites.5]
host = "lists.example.test"
[sites.44]
host = "forty-four.example.test"
[sites.55]
fragments = ["own.example.test"]
fallback_host = "backup.example.test"
[links]
about = "http://about.example.test/"
[catalogue]
extra_pages = ["3##http://site30.harvora.test/proxy/index.htm"]
)",
                            config);
    // The message is dereferenced only when the assertion fails, which is when it exists.
    ASSERT_FALSE(error) << *error;
    EXPECT_EQ(config.Site5StartUrl(), "http://lists.example.test/mfzy/daili/");
    // Overriding site 5's host also makes that host its only fragment.
    EXPECT_EQ(config.Fragments(5), std::vector<std::string>{"lists.example.test"});
    EXPECT_EQ(config.Site44PagesAddress(), "http://forty-four.example.test/v4/proxy/");
    // The fragments list replaces site 55's two defaults, while fallback_host changes only the
    // host of the fallback URL and keeps its path and query.
    EXPECT_EQ(config.Fragments(55), std::vector<std::string>{"own.example.test"});
    EXPECT_EQ(config.Site55FallbackUrl(), "http://backup.example.test/getproxylist.php?action=ok");
    EXPECT_EQ(config.aboutUrl, "http://about.example.test/");
    EXPECT_EQ(config.extraPages.size(), 1u);
}

TEST_F(SiteConfigTest, ErrorsNameFileAndLineAndChangeNothing) {
    struct Case {
        std::string text;
        std::string line;
        std::string says;
    };
    const std::vector<Case> cases = {
        {"[sites.5]\nhost = \"a.test\"\nhost = = 3\n", ":3:", ""},
        {"[sites.5]\nhost = \"a.test\"\n[sites.57]\nhost = \"b.test\"\n", ":3:", "1 to 56"},
        {"[sites.5]\nhost = \"a.test/evil?\"\n", ":2:", "not a host name"},
        {"[sites.5]\n\nhost = 5\n", ":3:", "must be a string"},
        {"[sites.5]\ncolour = \"red\"\n", ":2:", "unknown key 'sites.5.colour'"},
        {"[links]\nabout = \"javascript:alert(1)\"\n", ":2:", "http://"},
        {"[extras]\nx = 1\n", ":1:", "unknown section"},
    };
    for (const Case& c : cases) {
        Engine::SiteConfig config = Engine::DefaultSiteConfig();
        const auto error = Load(c.text, config);
        ASSERT_TRUE(error) << c.text;
        EXPECT_NE(error->find(m_file.string() + c.line), std::string::npos) << *error;
        EXPECT_NE(error->find(c.says), std::string::npos) << *error;
        // Several cases set site 5's host to a.test before the bad line, yet the built-in host
        // must remain, so a failing file applies nothing at all.
        EXPECT_EQ(config.hosts[5], "site05.harvora.test") << c.text;
    }
}

TEST_F(SiteConfigTest, MissingFileIsAnError) {
    Engine::SiteConfig config = Engine::DefaultSiteConfig();
    // A path that does not exist must give an error that names it.
    const auto error = Engine::LoadSiteConfig(m_file.string() + ".missing", config);
    ASSERT_TRUE(error);
    EXPECT_NE(error->find(".missing"), std::string::npos);
}

}  // namespace
