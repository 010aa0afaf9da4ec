// The fuzz targets' temporary file.
#include "scratch_file.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace Fuzz {
namespace {

// A real file, not a memory file's /proc link: the list reader refuses to follow links. In
// memory where the machine offers it, as a run rewrites the file many thousand times a second.
std::filesystem::path ScratchDir() {
    std::error_code error;
    if (std::getenv("TMPDIR") == nullptr && std::filesystem::is_directory("/dev/shm", error) &&
        ::access("/dev/shm", W_OK) == 0) {
        return "/dev/shm";
    }
    return std::filesystem::temp_directory_path();
}

}  // namespace

ScratchFile::ScratchFile() : m_path((ScratchDir() / "harvora_fuzz_XXXXXX").string()) {
    m_fd = ::mkstemp(m_path.data());
    if (m_fd < 0) {
        std::perror("harvora fuzz: mkstemp");
        std::abort();
    }
}

ScratchFile::~ScratchFile() {
    ::close(m_fd);
    ::unlink(m_path.c_str());
}

void ScratchFile::Write(const std::uint8_t* data, std::size_t size) {
    if (::ftruncate(m_fd, 0) != 0) {
        std::perror("harvora fuzz: ftruncate");
        std::abort();
    }
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(m_fd, data + done, size - done, static_cast<off_t>(done));
        if (n <= 0) {
            std::perror("harvora fuzz: pwrite");
            std::abort();
        }
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace Fuzz
