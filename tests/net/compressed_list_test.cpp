// The compressed list reader: private temporary files, CGzFile over gzip and plain files with
// its limit, and FetchCompressedList against the test web, leaving no file behind.
#include "net/compressed_list.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>

#include "net/gz_file.h"
#include "net/temp_file.h"
#include "scratch.h"
#include "testweb/server.h"

namespace {

using namespace std::string_literals;
using NetTest::EnvVar;
using NetTest::ScratchFolder;
namespace fs = std::filesystem;

// Builds one gzip member in memory with zlib. The window bits of 15 + 16 ask deflateInit2 for a
// gzip header and trailer instead of a zlib wrapper. A single Z_FINISH call compresses the whole
// text, and the output is cut to total_out. Failures are reported with EXPECT, so a broken helper
// fails the test instead of aborting it.
std::string Gzip(const std::string& text) {
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // The buffer is deflateBound plus some slack, so one Z_FINISH call has room to write
    // everything. If it had no room, deflate would not return Z_STREAM_END and the check below
    // would fail.
    std::string out(deflateBound(&stream, text.size()) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// A gzip file whose deflate data is damaged in the middle.
std::string CorruptGzip(const std::string& text) {
    // Flips every third byte from offset 12 up to 10 bytes before the end, using XOR 0x5a. This
    // skips the 10-byte gzip header and leaves the 8-byte trailer alone, so the file still opens
    // as gzip and only inflating the data fails. The callers pass 5000 bytes of text, which keeps
    // the output far longer than the 18 header and trailer bytes.
    std::string bytes = Gzip(text);
    for (std::size_t i = 12; i < bytes.size() - 10; i += 3) {
        bytes[i] = static_cast<char>(bytes[i] ^ 0x5a);
    }
    return bytes;
}

// Three newline-ended rows. They serve as a page body and also as the expected text after reading,
// whether the file was compressed or not.
const std::string kList = "1.2.3.4:80\n5.6.7.8:3128\n9.10.11.12:8080\n";

// Writes in binary mode so zero bytes and gzip data land unchanged. Opening the stream truncates
// the file, so each case can reuse one path.
void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(TempFileTest, CreatesAPrivateFileInTmpdirAndRemovesIt) {
    ScratchFolder folder;
    EnvVar tmpdir("TMPDIR", folder.Path().string());
    std::string kept;
    {
        const Net::TempFile first("tmpp_");
        const Net::TempFile second("tmpp_");
        ASSERT_TRUE(first.Valid());
        kept = first.Path();
        EXPECT_NE(first.Path(), second.Path());
        EXPECT_EQ(fs::path(kept).parent_path(), folder.Path());
        EXPECT_EQ(fs::path(kept).filename().string().rfind("tmpp_", 0), 0u);
        // symlink_status looks at the path itself, so a symbolic link would show up as a link and
        // not as the file it points to.
        const auto status = fs::symlink_status(kept);
        EXPECT_EQ(status.type(), fs::file_type::regular);
        // Masking with perms::all keeps only the nine rwx bits, so the file must be exactly owner
        // read and write (0600).
        EXPECT_EQ(status.permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(fs::file_size(kept), 0u);
    }
    // Both TempFile destructors have run by now, and the folder must be empty, not just missing
    // the first file.
    EXPECT_FALSE(fs::exists(kept));
    EXPECT_TRUE(fs::is_empty(folder.Path()));
}

TEST(TempFileTest, FolderComesFromTmpdirElseTmp) {
    // An unset TMPDIR (nullopt) and an empty one both fall back to /tmp, while a set value is used
    // as given.
    const std::vector<std::pair<std::optional<std::string>, std::string>> cases{
        {std::nullopt, "/tmp"}, {"", "/tmp"}, {"/var/tmp", "/var/tmp"}};
    for (const auto& [value, folder] : cases) {
        EnvVar tmpdir("TMPDIR", value);
        EXPECT_EQ(Net::TempFolder(), fs::path(folder));
    }
    // A TMPDIR naming a folder that does not exist makes TempFile invalid; it does not fall back
    // to /tmp.
    EnvVar missing("TMPDIR", "/nonexistent/harvora");
    EXPECT_FALSE(Net::TempFile("tmp_").Valid());
}

TEST(GzFileTest, ReadsGzipAndPlainFilesWithinTheLimit) {
    // 3 << 20 is 3,145,728 bytes. The "large plain" case expects success with DefaultLimit, so
    // DefaultLimit is at least this large.
    const std::string big(3 << 20, 'b');  // more than one read step
    // ok is the expected return value. When it is false, all and text stay "untouched", which
    // shows that a failed read leaves the caller's string as it was.
    struct Case {
        std::string name;
        std::string file;
        std::size_t limit;
        bool ok;
        std::string all;   // ReadAll
        std::string text;  // ReadAllText
    };
    // ReadAll keeps zero bytes, while ReadAllText stops at the first one: "a\n\0b\n" gives "a\n",
    // and a leading zero gives "". Concatenated gzip members read as one text. The limit is
    // inclusive, so 2000 bytes pass a limit of 2000 and 2001 plain bytes fail. 8 MiB of zeros
    // compresses small but fails against a 1 MiB limit, so the limit counts inflated bytes.
    const std::vector<Case> cases{
        {"gzip", Gzip(kList), Net::CGzFile::DefaultLimit, true, kList, kList},
        {"plain", kList, Net::CGzFile::DefaultLimit, true, kList, kList},
        {"two gzip members", Gzip("a\n") + Gzip("b\n"), Net::CGzFile::DefaultLimit, true, "a\nb\n", "a\nb\n"},
        {"zero byte", Gzip("a\n\0b\n"s), Net::CGzFile::DefaultLimit, true, "a\n\0b\n"s, "a\n"},
        {"zero first", "\0abc"s, Net::CGzFile::DefaultLimit, true, "\0abc"s, ""},
        {"large plain", big, Net::CGzFile::DefaultLimit, true, big, big},
        {"empty", "", Net::CGzFile::DefaultLimit, false, "untouched", "untouched"},
        {"corrupt", CorruptGzip(std::string(5000, 'c')), Net::CGzFile::DefaultLimit, false, "untouched", "untouched"},
        {"at the limit", Gzip(std::string(2000, 'z')), 2000, true, std::string(2000, 'z'), std::string(2000, 'z')},
        {"gzip bomb over the limit", Gzip(std::string(8 << 20, '\0')), 1 << 20, false, "untouched", "untouched"},
        {"plain over the limit", std::string(2001, 'p'), 2000, false, "untouched", "untouched"},
    };
    ScratchFolder folder;
    const fs::path path = folder.Path() / "list";
    // Each case is read twice, once with each method, using a fresh CGzFile. Open takes mode 2,
    // the only mode it accepts. Close must succeed even when the read failed.
    for (const auto& c : cases) {
        WriteFile(path, c.file);
        for (const bool textOnly : {false, true}) {
            Net::CGzFile file(c.limit);
            ASSERT_TRUE(file.Open(path.string(), 2)) << c.name;
            std::string got = "untouched";
            EXPECT_EQ(textOnly ? file.ReadAllText(got) : file.ReadAll(got), c.ok) << c.name;
            EXPECT_EQ(got, textOnly ? c.text : c.all) << c.name;
            EXPECT_TRUE(file.Close()) << c.name;
        }
    }
}

// Close on a file that was never opened returns false. A failed Open leaves the file closed, a
// second Open while open is refused, and a second Close returns false again.
TEST(GzFileTest, OpenAndCloseReportTheirState) {
    ScratchFolder folder;
    const fs::path path = folder.Path() / "list";
    WriteFile(path, Gzip(kList));

    Net::CGzFile file;
    EXPECT_FALSE(file.IsOpen());
    EXPECT_FALSE(file.Close());
    EXPECT_FALSE(file.Open((folder.Path() / "missing").string(), 2));
    EXPECT_FALSE(file.Open(path.string(), 1)) << "only reading is supported";
    EXPECT_FALSE(file.IsOpen());
    EXPECT_TRUE(file.Open(path.string(), 2));
    EXPECT_TRUE(file.IsOpen());
    EXPECT_FALSE(file.Open(path.string(), 2)) << "already open";
    EXPECT_TRUE(file.Close());
    EXPECT_FALSE(file.IsOpen());
    EXPECT_FALSE(file.Close());
}

class FetchCompressedListTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(web.Running()) << web.Error(); }

    // Uses a fresh fetcher through the test web's proxy. The 10 ms connect retry pause keeps
    // failing cases quick.
    Net::CompressedListResult Fetch(const Net::CompressedListRequest& request) {
        Net::FetchSettings settings;
        settings.proxy = web.ProxyUrl();
        settings.connectRetryPauseMs = 10;
        Net::CRobotInternet fetcher(settings);
        return Net::FetchCompressedList(fetcher, request);
    }

    ScratchFolder temp;
    // Members are built in declaration order, so the scratch folder exists before TMPDIR points at
    // it. Every temporary file from FetchCompressedList then lands where the tests can check it is
    // empty.
    EnvVar tmpdir{"TMPDIR", temp.Path().string()};
    TestWeb::Server web;
};

TEST_F(FetchCompressedListTest, DownloadsWithFallbackOrRetryAndLeavesNoFile) {
    const std::string list = "http://lists.harvora.test/168.txt.gz";
    const std::string fallback = "http://fallback.harvora.test/getproxylist.php?action=ok";
    struct Case {
        std::string name;
        TestWeb::Page first;
        std::string fallbackUrl;  // empty: the same address is tried again
        TestWeb::Page second;
        std::size_t limit;
        bool downloaded;
        std::string pageUrl;
        std::string text;
        std::vector<std::string> requested;
    };
    const TestWeb::Page gzipList{.contentType = "application/x-gzip", .body = Gzip(kList)};
    const TestWeb::Page notFound{.status = 404};
    const TestWeb::Page broken{.status = 500};
    const TestWeb::Page reset{.body = Gzip(std::string(100000, 'r')), .resetAfter = 100};
    const std::size_t limit = Net::CGzFile::DefaultLimit;
    // An empty fallbackUrl makes the same address be tried twice. A corrupt gzip, an empty file or
    // text over the limit still counts as downloaded, but with empty text, so the download and the
    // read succeed or fail apart. When both addresses fail, pageUrl names the fallback.
    const std::vector<Case> cases{
        {"gzip list", gzipList, fallback, {}, limit, true, list, kList, {list}},
        {"plain list", {.body = kList}, fallback, {}, limit, true, list, kList, {list}},
        {"fallback",
         notFound,
         fallback,
         {.body = Gzip("9.9.9.9:99\n")},
         limit,
         true,
         fallback,
         "9.9.9.9:99\n",
         {list, fallback}},
        {"both fail", notFound, fallback, broken, limit, false, fallback, "", {list, fallback}},
        {"same address twice", broken, "", {}, limit, false, list, "", {list, list}},
        {"reset twice", reset, "", {}, limit, false, list, "", {list, list}},
        {"corrupt gzip", {.body = CorruptGzip(std::string(5000, 'c'))}, fallback, {}, limit, true, list, "", {list}},
        {"empty file", {}, fallback, {}, limit, true, list, "", {list}},
        {"over the text limit", gzipList, fallback, {}, 10, true, list, "", {list}},
    };
    for (const auto& c : cases) {
        web.ClearRoutes();
        web.ClearRequests();
        web.AddRoute("lists.harvora.test", "/168.txt.gz", c.first);
        web.AddRoute("fallback.harvora.test", "/getproxylist.php?action=ok", c.second);
        // The request fields are the list address, the fallback address, the temporary file prefix
        // and the text limit.
        const auto result = Fetch({list, c.fallbackUrl, "tmp_", c.limit});
        EXPECT_EQ(result.downloaded, c.downloaded) << c.name;
        EXPECT_EQ(result.pageUrl, c.pageUrl) << c.name;
        EXPECT_EQ(result.pageText, c.text) << c.name;
        // Rebuilds each request's full address so both the order and the number of requests are
        // compared.
        std::vector<std::string> requested;
        for (const auto& request : web.Requests()) {
            requested.push_back("http://" + request.host + request.target);
        }
        EXPECT_EQ(requested, c.requested) << c.name;
        // Checked after every case, so the temporary file must be removed on success and on every
        // kind of failure.
        EXPECT_TRUE(fs::is_empty(temp.Path())) << c.name << ": a temporary file was left behind";
    }
}

// The inner EnvVar points TMPDIR at a missing folder. The temporary file is needed before any
// fetch, so no request reaches the web at all. The request leaves the limit at its default.
TEST_F(FetchCompressedListTest, NoTemporaryFolderMeansNoDownload) {
    EnvVar missing("TMPDIR", (temp.Path() / "missing").string());
    web.AddRoute("lists.harvora.test", "/all.gz", {.body = Gzip(kList)});
    const auto result = Fetch({"http://lists.harvora.test/all.gz", "", "tmpp_"});
    EXPECT_FALSE(result.downloaded);
    EXPECT_TRUE(web.Requests().empty());
}

}  // namespace
