// Reads a downloaded list file that may be gzip-compressed: gzip data is decompressed, any
// other file passes through unchanged (zlib's gz functions).
#pragma once

#include <cstddef>
#include <string>

#include <zlib.h>

namespace Net {

// The read side of a compressed file; the write side is unused by the harvester.
class CCompressedFile {
public:
    virtual ~CCompressedFile() = default;
    virtual bool Close() = 0;
    virtual bool IsOpen() const = 0;
    // The whole decompressed content. False when nothing was read or on a decompression error
    // (text then untouched).
    [[nodiscard]] virtual bool ReadAll(std::string& text) = 0;

protected:
    int m_nMode = 0;  // 0 not open, 2 open for reading
};

class CGzFile final : public CCompressedFile {
public:
    // Most decompressed bytes ReadAll accepts; more counts as a decompression error.
    static constexpr std::size_t DefaultLimit = 64u << 20;

    explicit CGzFile(std::size_t limit = DefaultLimit) : m_nLimit(limit) {}
    CGzFile(const CGzFile&) = delete;
    CGzFile& operator=(const CGzFile&) = delete;
    ~CGzFile() override;

    // mode 2 = read. True when a gzip handle was obtained.
    [[nodiscard]] bool Open(const std::string& path, int mode);
    bool Close() override;
    bool IsOpen() const override { return m_hFile != nullptr; }
    [[nodiscard]] bool ReadAll(std::string& text) override;
    // As ReadAll; the text ends at its first zero byte, as the page text of the list.
    [[nodiscard]] bool ReadAllText(std::string& text);

private:
    gzFile m_hFile = nullptr;
    long m_nFileSize = 0;
    std::size_t m_nLimit;
};

}  // namespace Net
