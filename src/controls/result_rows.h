// The rows of the result list as a Qt table model: every row owns copies of its cell texts, rows
// can be appended one at a time or published in batches, and the model sorts itself by a column.
#pragma once

#include <QAbstractTableModel>
#include <QStringList>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Controls {

class ResultRows final : public QAbstractTableModel {
    Q_OBJECT

public:
    // More rows than this are refused: a list the window cannot sensibly show any more.
    static constexpr int kMaxRows = 20'000'000;

    explicit ResultRows(QObject* parent = nullptr);

    // Adds a column at the end. False once rows exist, since every row holds one text per column.
    [[nodiscard]] bool AddColumn(const QString& title);
    [[nodiscard]] int ColumnCount() const { return static_cast<int>(m_titles.size()); }
    // Adds a column at the end also when rows exist; each row gets an empty text in it.
    void AddColumnToRows(const QString& title);

    // The stored index of a display row; stays the row's index whatever sorts follow.
    [[nodiscard]] std::uint32_t StoredIndex(int row) const { return m_order[static_cast<std::size_t>(row)]; }
    // Replaces texts of a stored row from `firstColumn` on and tells the views.
    void SetStoredCells(std::uint32_t stored, int firstColumn, std::span<const std::string> texts);
    // Replaces one column's text of many stored rows and tells the views once: a view looks at
    // every row of each range it is told of, so a whole column filled row by row would cost the
    // square of the rows.
    void SetStoredColumn(int column, std::span<const std::pair<std::uint32_t, std::string>> texts);

    // Appends a row at the end of the display order; missing texts are empty, extra ones are
    // dropped. Returns the row's index, or -1 when the list is full. Inside a batch the row is
    // stored at once but shown when the outermost EndBatch runs.
    int AppendRow(std::span<const std::string_view> texts);
    void BeginBatch();
    void EndBatch();

    void RemoveAllRows();

    // Sorts all rows by the column's texts (see row_compare.h); rows that compare equal keep
    // their order. New rows are appended after the sorted ones.
    void Sort(int column, bool ascending);

    // Rows in display order, the pending rows of an open batch included.
    [[nodiscard]] int RowCount() const { return static_cast<int>(m_order.size()); }
    [[nodiscard]] const std::string& CellText(int row, int column) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    void PublishPending();

    QStringList m_titles;
    std::vector<std::string> m_cells;        // row-major in insertion order, ColumnCount() a row
    std::vector<std::uint32_t> m_order;      // display row -> stored row
    std::vector<std::uint32_t> m_displayOf;  // stored row -> display row
    int m_published = 0;                     // rows the views know of
    int m_batchDepth = 0;
};

}  // namespace Controls
