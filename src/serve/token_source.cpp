// Reading serve's token from a private file or the environment.
#include "serve/token_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

namespace Serve {
namespace {

// Dropping carriage returns lets a file written with CRLF line ends give the same token. Text made
// only of blanks gives an empty view.
std::string_view Trim(std::string_view text) {
    constexpr std::string_view blanks = " \t\r";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace

std::optional<std::string> ReadTokenFile(const std::filesystem::path& file, std::string& token) {
    const std::string name = file.string();
    // The mode is read from the file opened, not from the path, so it is the same file's.
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return name + ": " + std::strerror(errno);
    }
    struct stat status {};
    // The buffer is one byte larger than the limit, so a file over the limit fills it and leaves
    // got at MaxTokenFileBytes + 1.
    std::string text(MaxTokenFileBytes + 1, '\0');
    std::size_t got = 0;
    std::optional<std::string> error;
    if (::fstat(fd, &status) != 0) {
        error = name + ": " + std::strerror(errno);
    } else if (!S_ISREG(status.st_mode)) {
        error = name + ": not a regular file";
    } else if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        error = name + ": other users can read or change it; make it private with chmod 600";
    } else {
        // A read may return fewer bytes than asked. EINTR is retried, and 0 marks the end of the
        // file.
        while (got < text.size()) {
            const ssize_t read = ::read(fd, text.data() + got, text.size() - got);
            if (read < 0 && errno == EINTR) {
                continue;
            }
            if (read < 0) {
                error = name + ": " + std::strerror(errno);
            }
            if (read <= 0) {
                break;
            }
            got += static_cast<std::size_t>(read);
        }
    }
    ::close(fd);
    // The descriptor is closed above before any of the returns below.
    if (error) {
        return error;
    }
    if (got > MaxTokenFileBytes) {
        return name + ": longer than " + std::to_string(MaxTokenFileBytes) + " bytes; a token file holds one line";
    }
    const std::string_view content(text.data(), got);
    // With no newline, find gives npos and substr keeps the whole content, so a one-line file
    // without a line end still works.
    const std::string_view line = Trim(content.substr(0, content.find('\n')));
    if (line.empty()) {
        return name + ": no token on its first line";
    }
    token = std::string(line);
    return std::nullopt;
}

std::optional<std::string> ChooseToken(const std::string& option, const std::optional<std::filesystem::path>& file,
                                       const char* environment, std::string& token) {
    // An unreadable or refused token file is reported and does not fall back to the environment.
    if (!option.empty()) {
        token = option;
        return std::nullopt;
    }
    if (file) {
        return ReadTokenFile(*file, token);
    }
    // An unset variable or a blank value gives an empty token, which means no authentication.
    token = environment != nullptr ? std::string(Trim(environment)) : std::string();
    return std::nullopt;
}

}  // namespace Serve
