// The result list's table model.
#include "controls/result_rows.h"

#include "controls/row_compare.h"

#include <algorithm>
#include <stdexcept>

namespace Controls {

ResultRows::ResultRows(QObject* parent) : QAbstractTableModel(parent) {}

bool ResultRows::AddColumn(const QString& title) {
    // Refused once rows exist, because every stored row holds exactly ColumnCount cells and a new
    // column would shift all of them; AddColumnToRows handles that case.
    if (!m_order.empty()) {
        return false;
    }
    const int column = ColumnCount();
    beginInsertColumns({}, column, column);
    m_titles.append(title);
    endInsertColumns();
    return true;
}

void ResultRows::AddColumnToRows(const QString& title) {
    const auto oldColumns = static_cast<std::size_t>(ColumnCount());
    // The row count comes from the old width; with no columns no rows exist, as AppendRow refuses
    // them. Example: 2 rows of 3 cells become 8 cells, each row ending in an empty one.
    const std::size_t rows = oldColumns == 0 ? 0 : m_cells.size() / oldColumns;
    std::vector<std::string> cells;
    cells.reserve(rows * (oldColumns + 1));
    for (std::size_t row = 0; row < rows; ++row) {
        for (std::size_t column = 0; column < oldColumns; ++column) {
            cells.push_back(std::move(m_cells[row * oldColumns + column]));
        }
        cells.emplace_back();
    }
    const int column = ColumnCount();
    beginInsertColumns({}, column, column);
    m_cells = std::move(cells);
    m_titles.append(title);
    endInsertColumns();
}

void ResultRows::SetStoredColumn(int column, std::span<const std::pair<std::uint32_t, std::string>> texts) {
    const auto columns = static_cast<std::size_t>(ColumnCount());
    if (column < 0 || static_cast<std::size_t>(column) >= columns) {
        return;
    }
    for (const auto& [stored, text] : texts) {
        // Stored indexes past the last row are skipped without notice.
        if (const std::size_t cell = static_cast<std::size_t>(stored) * columns + static_cast<std::size_t>(column);
            cell < m_cells.size()) {
            m_cells[cell] = text;
        }
    }
    if (m_published > 0 && !texts.empty()) {
        // The whole published column is reported at once, since the updated rows can lie anywhere
        // in display order.
        emit dataChanged(index(0, column), index(m_published - 1, column));
    }
}

void ResultRows::SetStoredCells(std::uint32_t stored, int firstColumn, std::span<const std::string> texts) {
    const auto columns = static_cast<std::size_t>(ColumnCount());
    if (firstColumn < 0 || static_cast<std::size_t>(stored) * columns >= m_cells.size()) {
        return;
    }
    // Texts beyond the last column are dropped; with 3 columns and firstColumn 2 only the first
    // text is used.
    for (std::size_t i = 0; i < texts.size() && static_cast<std::size_t>(firstColumn) + i < columns; ++i) {
        m_cells[stored * columns + static_cast<std::size_t>(firstColumn) + i] = texts[i];
    }
    // Only the row itself: a view told of a range looks at every row in it.
    if (const auto row = static_cast<int>(m_displayOf[stored]); row < m_published) {
        emit dataChanged(index(row, firstColumn), index(row, ColumnCount() - 1));
    }
}

int ResultRows::AppendRow(std::span<const std::string_view> texts) {
    const int columns = ColumnCount();
    // Full at kMaxRows; a list without columns cannot store a row either.
    if (columns == 0 || RowCount() >= kMaxRows) {
        return -1;
    }
    // Rows are stored in arrival order; sorting moves only m_order and m_displayOf, never the
    // cells.
    const auto stored = static_cast<std::uint32_t>(m_cells.size() / columns);
    for (int c = 0; c < columns; ++c) {
        // Missing texts become empty cells and surplus ones are ignored.
        m_cells.emplace_back(c < static_cast<int>(texts.size()) ? texts[c] : std::string_view{});
    }
    // A new row goes to the end of the display order, after any earlier sort.
    m_displayOf.push_back(static_cast<std::uint32_t>(m_order.size()));
    m_order.push_back(stored);
    if (m_batchDepth == 0) {
        PublishPending();
    }
    return RowCount() - 1;
}

void ResultRows::BeginBatch() {
    ++m_batchDepth;
}

void ResultRows::EndBatch() {
    // An EndBatch without a matching BeginBatch is ignored, and only the outermost one publishes.
    if (m_batchDepth > 0 && --m_batchDepth == 0) {
        PublishPending();
    }
}

void ResultRows::PublishPending() {
    const int total = RowCount();
    if (total == m_published) {
        return;
    }
    // Example: with 10 rows published and 25 stored, rows 10 to 24 are announced in one insertion.
    beginInsertRows({}, m_published, total - 1);
    m_published = total;
    endInsertRows();
}

void ResultRows::RemoveAllRows() {
    beginResetModel();
    m_cells.clear();
    m_order.clear();
    m_displayOf.clear();
    m_published = 0;
    endResetModel();
}

void ResultRows::Sort(int column, bool ascending) {
    const int columns = ColumnCount();
    if (column < 0 || column >= columns) {
        return;
    }
    // Pending rows are published first, so the view and m_order agree on the row count before the
    // layout changes.
    PublishPending();
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);

    // Keys are indexed by stored row, computed once per row.
    std::vector<SortKey> keys(m_order.size());
    for (std::uint32_t stored = 0; stored < keys.size(); ++stored) {
        keys[stored] = MakeSortKey(m_cells[static_cast<size_t>(stored) * columns + column]);
    }
    // The old order maps each persistent index's previous display row to its stored row below.
    const std::vector<std::uint32_t> before = m_order;
    // stable_sort keeps rows with equal keys in their previous display order; descending inverts
    // the comparison instead of reversing the result, so ties keep that order in both directions.
    std::stable_sort(m_order.begin(), m_order.end(), [&](std::uint32_t a, std::uint32_t b) {
        const int order = CompareKeys(keys[a], keys[b]);
        return ascending ? order < 0 : order > 0;
    });

    for (std::uint32_t row = 0; row < m_order.size(); ++row) {
        m_displayOf[m_order[row]] = row;
    }
    const QModelIndexList old = persistentIndexList();
    QModelIndexList moved;
    moved.reserve(old.size());
    for (const QModelIndex& index : old) {
        // The old display row leads to the stored row through before, and the stored row to its
        // new display row through m_displayOf.
        moved.append(this->index(static_cast<int>(m_displayOf[before[index.row()]]), index.column()));
    }
    changePersistentIndexList(old, moved);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

const std::string& ResultRows::CellText(int row, int column) const {
    if (column < 0 || column >= ColumnCount()) {
        throw std::out_of_range("ResultRows::CellText: no such column");
    }
    // A bad row makes m_order.at throw std::out_of_range, as the column check does.
    return m_cells[static_cast<size_t>(m_order.at(row)) * ColumnCount() + column];
}

int ResultRows::rowCount(const QModelIndex& parent) const {
    // Only published rows are visible, so rows appended inside a batch stay hidden until the
    // outermost EndBatch.
    return parent.isValid() ? 0 : m_published;
}

int ResultRows::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount();
}

QVariant ResultRows::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= m_published || index.column() >= ColumnCount()) {
        return {};
    }
    const std::string& text = CellText(index.row(), index.column());
    // Cells are kept as UTF-8 and decoded on each display request.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QVariant ResultRows::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount()) {
        return {};
    }
    if (role == Qt::DisplayRole) {
        return m_titles.at(section);
    }
    if (role == Qt::TextAlignmentRole) {
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    }
    return {};
}

}  // namespace Controls
