// A private temporary file that a fuzz target rewrites with each input, for the readers that
// only take a path. Made once per process (mkstemp, so private to the user) and removed when the
// process ends normally.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Fuzz {

class ScratchFile {
public:
    ScratchFile();
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    ~ScratchFile();

    // Replaces the file's content with the size bytes at data; aborts when that fails, as the
    // run would test nothing.
    void Write(const std::uint8_t* data, std::size_t size);
    [[nodiscard]] const std::string& Path() const { return m_path; }

private:
    std::string m_path;
    int m_fd = -1;
};

}  // namespace Fuzz
