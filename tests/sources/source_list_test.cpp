// sources.toml: every key with its default, and each kind of bad entry named by file and line
// while the good entries around it stay usable.
#include "sources/source_list.h"

#include <gtest/gtest.h>

#include <fstream>

namespace Sources {
namespace {

// Only a label for messages: ParseSourceList is handed the text directly, and every expected error
// begins with this path followed by ":line: ".
const std::filesystem::path File = "/etc/harvora/sources.toml";

TEST(SourceList, ReadsEveryKeyAndTheDefaults) {
    const SourceList list = ParseSourceList(R"(
[[source]]
url = "https://lists.example/http.txt"

[[source]]
name = "socks list"
url = "http://lists.example/s5.json"
protocol = "socks5"
format = "json"
max_items = 500
enabled = true

[[source]]
url = "file:///var/lib/lists/mine.txt"
format = "lines"
protocol = "https"
)",
                                            File);
    // The streamed message is evaluated only when the expectation fails, so front() is read only
    // when errors is non-empty.
    EXPECT_TRUE(list.errors.empty()) << list.errors.front();
    ASSERT_EQ(list.sources.size(), 3u);
    const Source& first = list.sources[0];
    // An entry that gives only a url takes the url as its name and gets Http, ListFormat::Auto and
    // Parse::DefaultListItemCap for the keys it leaves out.
    EXPECT_EQ(first.name, first.url);
    EXPECT_EQ(first.protocol, Protocol::Http);
    EXPECT_EQ(first.format, Parse::ListFormat::Auto);
    EXPECT_EQ(first.maxItems, Parse::DefaultListItemCap);
    EXPECT_EQ(first.line, 2);
    const Source& second = list.sources[1];
    EXPECT_EQ(second.name, "socks list");
    EXPECT_EQ(second.protocol, Protocol::Socks5);
    EXPECT_EQ(second.format, Parse::ListFormat::Json);
    EXPECT_EQ(second.maxItems, 500);
    // The third entry writes protocol after format, so the order of keys inside a table does not
    // matter.
    EXPECT_EQ(list.sources[2].protocol, Protocol::Https);
    EXPECT_EQ(list.sources[2].format, Parse::ListFormat::Lines);
}

// One invalid [[source]] table, or a stray table, with the message expected after the file path.
struct BadEntry {
    const char* name;
    std::string entry;  // written after one good source, before another
    std::string message;
};

class SourceListBadEntry : public testing::TestWithParam<BadEntry> {};

// The bad entry starts on line 4; the good ones around it are kept.
TEST_P(SourceListBadEntry, IsNamedAndSkipped) {
    const BadEntry& bad = GetParam();
    const std::string text = "[[source]]\nurl = \"http://a.example/1.txt\"\n\n" + bad.entry +
                             "\n\n[[source]]\nurl = \"http://b.example/2.txt\"\n";
    const SourceList list = ParseSourceList(text, File);
    // Exactly one error per bad entry, even where a single table holds both a good url and a bad
    // key.
    ASSERT_EQ(list.errors.size(), 1u);
    EXPECT_EQ(list.errors[0], File.string() + bad.message);
    // The bad entry adds no source; sources[1] being the second good url shows that parsing
    // resumes after it.
    ASSERT_EQ(list.sources.size(), 2u);
    EXPECT_EQ(list.sources[1].url, "http://b.example/2.txt");
}

// A message names the line of the offending key, or the header line when a needed key is absent; a
// url that is not a string gets the same message as a wrong scheme, and max_items out of range
// gets the same message whether it is 0 or far above 1000000.
INSTANTIATE_TEST_SUITE_P(
    Entries, SourceListBadEntry,
    testing::Values(
        BadEntry{"NoUrl", "[[source]]\nname = \"x\"", ":4: a source needs a url"},
        BadEntry{"FtpUrl", "[[source]]\nurl = \"ftp://x/list\"",
                 ":5: url must be an http://, https:// or file:// address"},
        BadEntry{"UrlNotString", "[[source]]\nurl = 5", ":5: url must be an http://, https:// or file:// address"},
        BadEntry{"UnknownFormat", "[[source]]\nurl = \"http://x/\"\nformat = \"csv\"",
                 ":6: format must be auto, lines, table or json"},
        BadEntry{"UnknownProtocol", "[[source]]\nurl = \"http://x/\"\nprotocol = \"socks6\"",
                 ":6: protocol must be http, https, socks4 or socks5"},
        BadEntry{"ZeroMaxItems", "[[source]]\nurl = \"http://x/\"\nmax_items = 0",
                 ":6: max_items must be a whole number from 1 to 1000000"},
        BadEntry{"HugeMaxItems", "[[source]]\nurl = \"http://x/\"\nmax_items = 99999999999",
                 ":6: max_items must be a whole number from 1 to 1000000"},
        BadEntry{"EnabledNotBool", "[[source]]\nurl = \"http://x/\"\nenabled = \"yes\"",
                 ":6: enabled must be true or false"},
        BadEntry{"MisspeltKey", "[[source]]\nurl = \"http://x/\"\nformats = \"json\"", ":6: unknown key \"formats\""},
        BadEntry{"StrayTopLevelKey", "[other]\nx = 1",
                 ":4: unknown key \"other\" (a sources file holds [[source]] tables)"}),
    [](const testing::TestParamInfo<BadEntry>& info) { return info.param.name; });

// enabled = false is not an error: the entry only raises the disabled count and stays out of
// sources.
TEST(SourceList, DisabledEntriesAreCountedNotListed) {
    const SourceList list =
        ParseSourceList("[[source]]\nurl = \"http://x/\"\nenabled = false\n[[source]]\nurl = \"http://y/\"\n", File);
    EXPECT_TRUE(list.errors.empty());
    EXPECT_EQ(list.disabled, 1);
    ASSERT_EQ(list.sources.size(), 1u);
    EXPECT_EQ(list.sources[0].url, "http://y/");
}

TEST(SourceList, MalformedTomlIsOneErrorWithItsLine) {
    const SourceList list = ParseSourceList("[[source]]\nurl = \"http://x/\"\nname = \n", File);
    ASSERT_EQ(list.errors.size(), 1u);
    // Only the path and line prefix is fixed here; the rest of the message is not checked.
    EXPECT_TRUE(list.errors[0].starts_with(File.string() + ":3: ")) << list.errors[0];
    EXPECT_TRUE(list.sources.empty());
}

TEST(SourceList, SourceNotAnArrayOfTables) {
    const SourceList list = ParseSourceList("[source]\nurl = \"http://x/\"\n", File);
    ASSERT_EQ(list.errors.size(), 1u);
    EXPECT_EQ(list.errors[0], File.string() + ":1: source must be written [[source]]");
}

TEST(SourceList, FilesOnDisk) {
    const std::filesystem::path missing = "/nonexistent/sources.toml";
    // The second argument decides whether a missing file is an error: false gives no errors, true
    // gives one error that names the path with no line number.
    EXPECT_TRUE(ReadSourceList(missing, false).errors.empty()) << "the default file is optional";
    const SourceList named = ReadSourceList(missing, true);
    ASSERT_EQ(named.errors.size(), 1u);
    EXPECT_EQ(named.errors[0], "/nonexistent/sources.toml: cannot read the sources file");

    const std::filesystem::path file = std::filesystem::temp_directory_path() / "harvora-test-sources.toml";
    // The temporary ofstream is flushed and closed at the end of this statement, so the file is
    // complete before ReadSourceList opens it.
    std::ofstream(file) << "[[source]]\nurl = \"https://x.example/list.txt\"\nformat = \"lines\"\n";
    const SourceList read = ReadSourceList(file, true);
    // Removed before the assertions, so a failing ASSERT that returns early does not leave the
    // file behind.
    std::filesystem::remove(file);
    EXPECT_TRUE(read.errors.empty());
    ASSERT_EQ(read.sources.size(), 1u);
    EXPECT_EQ(read.sources[0].format, Parse::ListFormat::Lines);
}

// The shipped file lists every public source with a format and a protocol, and nothing in it is
// malformed.
TEST(SourceList, ShippedFileIsClean) {
    const SourceList list = ReadSourceList(std::filesystem::path(HARVORA_DATA_DIR) / "sources.toml", true);
    EXPECT_TRUE(list.errors.empty()) << list.errors.front();
    // The shipped list must hold at least 60 enabled sources.
    EXPECT_GE(list.sources.size(), 60u);
    for (const Source& source : list.sources) {
        EXPECT_TRUE(source.url.starts_with("http")) << source.url;
    }
}

}  // namespace
}  // namespace Sources
