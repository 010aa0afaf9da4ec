// Private temporary files for downloaded lists.
#include "net/temp_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <set>
#include <vector>

namespace Net {

namespace {

struct LiveFiles {
    std::mutex lock;
    std::set<std::string> paths;  // lock
};

// Never destroyed: threads that outlive main may still create and remove files at exit.
LiveFiles& Live() {
    static LiveFiles* const live = new LiveFiles;
    return *live;
}

}  // namespace

std::filesystem::path TempFolder() {
    const char* folder = std::getenv("TMPDIR");
    return folder != nullptr && *folder != '\0' ? std::filesystem::path(folder) : std::filesystem::path("/tmp");
}

TempFile::TempFile(const std::string& prefix) {
    const std::string pattern = (TempFolder() / (prefix + "XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkostemp creates the file with O_EXCL and mode 0600: never an existing file or a link.
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        m_path = name.data();
        std::lock_guard lock(Live().lock);
        Live().paths.insert(m_path);
    }
}

TempFile::~TempFile() {
    if (!m_path.empty()) {
        std::lock_guard lock(Live().lock);
        Live().paths.erase(m_path);
        ::unlink(m_path.c_str());
    }
}

void RemoveLiveTempFiles() {
    std::lock_guard lock(Live().lock);
    for (const std::string& path : Live().paths) {
        ::unlink(path.c_str());
    }
    Live().paths.clear();
}

}  // namespace Net
