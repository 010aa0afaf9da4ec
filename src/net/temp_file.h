// Private temporary files: created exclusively (O_EXCL, mode 0600) in TMPDIR (else /tmp) with a
// name prefix, removed when the owner goes away.
#pragma once

#include <filesystem>
#include <string>

namespace Net {

class TempFile {
public:
    // Creates the file; Path() is empty when that failed.
    explicit TempFile(const std::string& prefix);
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile();

    [[nodiscard]] const std::string& Path() const { return m_path; }
    [[nodiscard]] bool Valid() const { return !m_path.empty(); }

private:
    std::string m_path;
};

// The folder temporary files go to: $TMPDIR when set and not empty, else /tmp.
std::filesystem::path TempFolder();

// Removes the files of the TempFile objects still alive. For a program that ends while threads
// it does not wait for still own some: those owners are never destroyed. Any thread may call it.
void RemoveLiveTempFiles();

}  // namespace Net
