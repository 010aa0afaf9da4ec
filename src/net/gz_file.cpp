// CGzFile: zlib's gz reader over a file descriptor, read in bounded steps up to a limit.
#include "net/gz_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace Net {

namespace {

// Each gzread asks for the file's size on disk, but never for more than this.
constexpr long kMaxReadBytes = 1 << 20;

}  // namespace

CGzFile::~CGzFile() {
    Close();
}

bool CGzFile::Open(const std::string& path, int mode) {
    if (mode != 2 || m_hFile != nullptr || ::access(path.c_str(), W_OK) != 0) {
        return false;
    }
    // The file is one the harvester created itself: a link put in its place is not read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || (m_hFile = ::gzdopen(fd, "rb")) == nullptr) {
        ::close(fd);
        return false;
    }
    m_nFileSize = static_cast<long>(info.st_size);
    m_nMode = 2;
    return true;
}

bool CGzFile::Close() {
    if (m_hFile == nullptr) {
        return false;
    }
    const int result = ::gzclose(m_hFile);
    m_hFile = nullptr;
    m_nMode = 0;
    return result == Z_OK;
}

bool CGzFile::ReadAll(std::string& text) {
    if (m_hFile == nullptr || m_nFileSize <= 0) {
        return false;
    }
    const auto step = static_cast<unsigned>(std::min(m_nFileSize, kMaxReadBytes));
    std::string content;
    for (;;) {
        // A list that would pass the limit counts as broken, so a small bomb cannot fill memory.
        if (content.size() >= m_nLimit + 1) {
            return false;
        }
        const std::size_t want = std::min<std::size_t>(step, m_nLimit + 1 - content.size());
        const std::size_t old = content.size();
        content.resize(old + want);
        const int n = ::gzread(m_hFile, content.data() + old, static_cast<unsigned>(want));
        if (n < 0) {
            return false;
        }
        content.resize(old + static_cast<std::size_t>(n));
        if (n == 0) {
            break;
        }
    }
    if (content.empty()) {
        return false;
    }
    text = std::move(content);
    return true;
}

bool CGzFile::ReadAllText(std::string& text) {
    std::string content;
    if (!ReadAll(content)) {
        return false;
    }
    content.resize(std::min(content.size(), content.find('\0')));
    text = std::move(content);
    return true;
}

}  // namespace Net
