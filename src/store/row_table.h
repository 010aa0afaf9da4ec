// The rows of a long result list held compactly: their texts back to back in large blocks and
// a small fixed record per row, so that a list of a million rows costs some 40 bytes a row and
// never copies what it already holds when it grows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <iterator>
#include <memory>
#include <string_view>

namespace Store {

// One row as the list shows it; the views stay valid as long as the table holds the row.
struct RowView {
    std::string_view address;
    std::string_view port;
};

class RowTable {
public:
    void Append(std::string_view address, std::string_view port);
    void Clear();

    [[nodiscard]] std::size_t size() const { return m_rows.size(); }
    [[nodiscard]] bool empty() const { return m_rows.empty(); }
    [[nodiscard]] RowView operator[](std::size_t index) const;

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = RowView;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = RowView;

        const_iterator() = default;
        const_iterator(const RowTable* table, std::size_t index) : m_table(table), m_index(index) {}
        RowView operator*() const { return (*m_table)[m_index]; }
        const_iterator& operator++() {
            ++m_index;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++m_index;
            return before;
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.m_index == b.m_index; }

    private:
        const RowTable* m_table = nullptr;
        std::size_t m_index = 0;
    };
    [[nodiscard]] const_iterator begin() const { return {this, 0}; }
    [[nodiscard]] const_iterator end() const { return {this, m_rows.size()}; }

private:
    // A block's size: large enough that a block's bookkeeping is nothing beside its rows, small
    // enough that the unused tail of the last block is no concern. A row longer than this gets a
    // block of its own.
    static constexpr std::size_t BlockBytes = std::size_t{1} << 20;

    struct Block {
        std::unique_ptr<char[]> bytes;
        std::size_t size = 0;
        std::size_t used = 0;
    };
    struct Row {
        std::uint32_t block;
        std::uint32_t offset;
        std::uint32_t addressLength;
        std::uint32_t portLength;
    };

    std::deque<Block> m_blocks;
    std::deque<Row> m_rows;
};

}  // namespace Store
