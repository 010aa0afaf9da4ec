// The fuzz targets' temporary file.
#include "scratch_file.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace Fuzz {

// A memory file: a run costs no disk writes, and nothing is left behind whatever way the
// process ends. Readers open it again through its /proc path.
ScratchFile::ScratchFile() : m_fd(::memfd_create("harvora_fuzz", MFD_CLOEXEC)) {
    if (m_fd < 0) {
        std::perror("harvora fuzz: memfd_create");
        std::abort();
    }
    m_path = "/proc/self/fd/" + std::to_string(m_fd);
}

ScratchFile::~ScratchFile() {
    ::close(m_fd);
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
