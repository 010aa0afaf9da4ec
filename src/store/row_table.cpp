#include "store/row_table.h"

#include <algorithm>
#include <cstring>

namespace Store {

void RowTable::Append(std::string_view address, std::string_view port) {
    const std::size_t length = address.size() + port.size();
    if (m_blocks.empty() || m_blocks.back().size - m_blocks.back().used < length) {
        const std::size_t size = std::max(BlockBytes, length);
        m_blocks.push_back({std::make_unique_for_overwrite<char[]>(size), size, 0});
    }
    Block& block = m_blocks.back();
    char* at = block.bytes.get() + block.used;
    std::memcpy(at, address.data(), address.size());
    std::memcpy(at + address.size(), port.data(), port.size());
    m_rows.push_back({static_cast<std::uint32_t>(m_blocks.size() - 1), static_cast<std::uint32_t>(block.used),
                      static_cast<std::uint32_t>(address.size()), static_cast<std::uint32_t>(port.size())});
    block.used += length;
}

void RowTable::Clear() {
    m_rows.clear();
    m_blocks.clear();
}

RowView RowTable::operator[](std::size_t index) const {
    const Row& row = m_rows[index];
    const char* at = m_blocks[row.block].bytes.get() + row.offset;
    return {{at, row.addressLength}, {at + row.addressLength, row.portLength}};
}

}  // namespace Store
