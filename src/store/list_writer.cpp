// The saved list's file format: "address:port" CR LF per row, then one more CR LF (two for an
// empty list). Written in binary mode so the bytes are the same on every platform.
#include "store/list_writer.h"

#include <cstdio>
#include <memory>
#include <string_view>

namespace Store {
namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

constexpr std::string_view kLineEnd = "\r\n";

bool Put(std::FILE* file, std::string_view text) {
    return std::fwrite(text.data(), 1, text.size(), file) == text.size();
}

template <class Rows>
bool WriteRows(const std::filesystem::path& file, const Rows& rows) {
    FilePtr out(std::fopen(file.c_str(), "wb"));
    if (!out) {
        return false;
    }
    bool written = true;
    for (const auto& row : rows) {
        written = written && Put(out.get(), row.address) && Put(out.get(), ":") && Put(out.get(), row.port) &&
                  Put(out.get(), kLineEnd);
    }
    written = written && Put(out.get(), kLineEnd);
    if (rows.empty()) {
        written = written && Put(out.get(), kLineEnd);
    }
    // Buffered data reaches the file only here, so a full disk may show up first at close.
    const bool closed = std::fclose(out.release()) == 0;
    return written && closed;
}

}  // namespace

bool WriteList(const std::filesystem::path& file, const std::vector<SavedRow>& rows) {
    return WriteRows(file, rows);
}

bool WriteList(const std::filesystem::path& file, const RowTable& rows) {
    return WriteRows(file, rows);
}

}  // namespace Store
