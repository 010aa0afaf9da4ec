// The result list of the main window: a report-style list of harvested addresses whose columns
// come from a compact text specification, sorted by a click on a column header, with a small
// 3-D arrow in the header of the sort column.
#pragma once

#include "controls/result_rows.h"

#include <QHeaderView>
#include <QTreeView>

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

class QSettings;

namespace Controls {

// The list's header: draws every section itself and the arrow in the sort column's section.
class CArrowHeaderCtrl final : public QHeaderView {
    Q_OBJECT

public:
    explicit CArrowHeaderCtrl(QWidget* parent = nullptr);

    // Records the sort column and direction and repaints the header.
    void ShowSortArrow(int column, bool ascending);
    [[nodiscard]] int SortedColumn() const { return m_nSortedColumn; }
    [[nodiscard]] bool IsAscending() const { return m_bAscending; }

    // Column widths as stored in the settings: a 32-bit little-endian count, then one 32-bit
    // width per column.
    [[nodiscard]] QByteArray SerializeWidths() const;
    // Applies such a block when it is well formed and its count matches the columns; false and
    // nothing changed otherwise.
    bool RestoreWidths(const QByteArray& block);

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int m_nSortedColumn = -1;
    bool m_bAscending = true;
    int m_nPressedSection = -1;
};

class CResultListCtrl final : public QTreeView {
    Q_OBJECT

public:
    // controlId names the list's entry in the settings ("ListCtrls/<id>").
    explicit CResultListCtrl(QWidget* parent = nullptr, int controlId = 1015);

    // Columns from "title,width;title,width;...": titles are kept as written (leading spaces
    // included), widths are decimal pixels. False, with the columns so far kept, when a column
    // cannot be added (rows exist already).
    bool DefineColumns(const QString& spec);
    // Columns from the same specification added after the others, also to a list with rows.
    void AddColumns(const QString& spec);
    // The stored index of a display row, and replacing texts of a stored row (see ResultRows).
    [[nodiscard]] std::uint32_t StoredIndex(int row) const { return m_rows->StoredIndex(row); }
    void SetStoredCells(std::uint32_t stored, int firstColumn, std::span<const std::string> texts) {
        m_rows->SetStoredCells(stored, firstColumn, texts);
    }
    void SetStoredColumn(int column, std::span<const std::pair<std::uint32_t, std::string>> texts) {
        m_rows->SetStoredColumn(column, texts);
    }

    // One text per column; returns the new row's index in display order (-1 when full). Rows
    // are appended after any earlier sort and are not re-sorted.
    int AppendRow(std::initializer_list<std::string_view> texts);

    // Many AppendRow calls between BeginBatch and EndBatch reach the view as one insertion,
    // so a large refresh costs the view one update. Batches nest.
    void BeginBatch() { m_rows->BeginBatch(); }
    void EndBatch() { m_rows->EndBatch(); }

    void RemoveAllRows();
    void SortByColumn(int column, bool ascending);

    // Header clicks are ignored while this returns true (a harvest is filling the list).
    void SetHarvestRunningCheck(std::function<bool()> isRunning) { m_isHarvestRunning = std::move(isRunning); }

    // Reads "ListCtrls/<id>" from the settings; does nothing when the entry is absent, empty,
    // malformed or made for another number of columns. Never writes.
    void RestoreColumnWidths(const QSettings& settings);

    [[nodiscard]] int RowCount() const { return m_rows->RowCount(); }
    // The cell as shown, row in display order (the order Save writes).
    [[nodiscard]] const std::string& CellText(int row, int column) const { return m_rows->CellText(row, column); }
    [[nodiscard]] int SortedColumn() const { return m_nSortedColumn; }
    [[nodiscard]] bool IsAscending() const { return m_bAscending; }
    [[nodiscard]] CArrowHeaderCtrl* ArrowHeader() const { return m_wndHeader; }

private:
    void OnColumnClick(int column);
    bool ParseColumns(const QString& spec, bool evenWithRows);

    ResultRows* m_rows;
    CArrowHeaderCtrl* m_wndHeader;
    int m_nControlId;
    int m_nSortedColumn = -1;
    bool m_bAscending = true;
    std::function<bool()> m_isHarvestRunning;
};

}  // namespace Controls
