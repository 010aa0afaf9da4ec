// The saved list's file format: "address:port" CR LF per row, then one more CR LF (two for an
// empty list). Written in binary mode so the bytes are the same on every platform.
#include "store/list_writer.h"

#include <unistd.h>

#include <cerrno>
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

std::error_code LastError() {
    return {errno, std::generic_category()};
}

template <class Rows>
bool WriteRows(const std::filesystem::path& file, const Rows& rows, std::error_code* error) {
    // The reason of the first failure, when the caller wants it.
    const auto fail = [error] {
        if (error != nullptr) {
            *error = LastError();
        }
    };
    FilePtr out(std::fopen(file.c_str(), "wb"));
    if (!out) {
        fail();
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
    if (!written) {
        fail();
    }
    // Buffered data reaches the file only here, so a full disk may show up first at close.
    const bool closed = std::fclose(out.release()) == 0;
    if (written && !closed) {
        fail();
    }
    return written && closed;
}

}  // namespace

bool WriteList(const std::filesystem::path& file, const std::vector<SavedRow>& rows, std::error_code* error) {
    return WriteRows(file, rows, error);
}

bool WriteList(const std::filesystem::path& file, const RowTable& rows, std::error_code* error) {
    return WriteRows(file, rows, error);
}

std::error_code CheckWritable(const std::filesystem::path& file) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(file, error);
    if (std::filesystem::exists(status)) {
        if (std::filesystem::is_directory(status)) {
            return std::make_error_code(std::errc::is_a_directory);
        }
        return ::access(file.c_str(), W_OK) == 0 ? std::error_code() : LastError();
    }
    if (error && error != std::errc::no_such_file_or_directory) {
        return error;  // a part of the path that is no folder, a folder that may not be searched
    }
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        return LastError();
    }
    return std::filesystem::is_directory(folder, error) ? std::error_code()
                                                        : std::make_error_code(std::errc::not_a_directory);
}

}  // namespace Store
