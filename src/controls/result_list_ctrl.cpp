// The result list and its arrow header.
#include "controls/result_list_ctrl.h"

#include <QMouseEvent>
#include <QPainter>
#include <QSettings>
#include <QtEndian>

#include <limits>

namespace Controls {
namespace {

// The leading decimal number of a width text: blanks skipped, conversion stops at the first
// non-digit, kept within an int.
int LeadingNumber(QStringView text) {
    qsizetype i = 0;
    // Only spaces and tabs are skipped, so " 120px" yields 120 and "abc" yields 0.
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) {
        ++i;
    }
    long long value = 0;
    // The second test keeps to ASCII digits, since isDigit also accepts other Unicode decimal
    // digits; the min caps the value at INT_MAX so a long digit run cannot overflow.
    for (; i < text.size() && text[i].isDigit() && text[i] <= u'9'; ++i) {
        value = std::min<long long>(value * 10 + (text[i].unicode() - u'0'), std::numeric_limits<int>::max());
    }
    return static_cast<int>(value);
}

}  // namespace

CArrowHeaderCtrl::CArrowHeaderCtrl(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    setSectionsClickable(true);
    setSectionsMovable(false);
    setStretchLastSection(false);
    // A minimum of zero lets a specified or stored width of 0 hide a column completely.
    setMinimumSectionSize(0);
    // The built-in indicator is off because paintSection draws its own arrow.
    setSortIndicatorShown(false);
    setHighlightSections(false);
}

void CArrowHeaderCtrl::ShowSortArrow(int column, bool ascending) {
    m_nSortedColumn = column;
    m_bAscending = ascending;
    viewport()->update();
}

QByteArray CArrowHeaderCtrl::SerializeWidths() const {
    QByteArray block;
    auto put = [&block](qint32 value) {
        const qint32 little = qToLittleEndian(value);
        block.append(reinterpret_cast<const char*>(&little), sizeof little);
    };
    // Example: three columns of 200, 120 and 80 pixels give 16 bytes holding 3, 200, 120 and 80,
    // each as four little-endian bytes.
    put(count());
    for (int i = 0; i < count(); ++i) {
        put(sectionSize(i));
    }
    return block;
}

bool CArrowHeaderCtrl::RestoreWidths(const QByteArray& block) {
    auto at = [&block](qsizetype i) { return qFromLittleEndian<qint32>(block.constData() + 4 * i); };
    // The tests run in this order so at(0) reads only after four bytes are known to exist, and
    // later reads only after the whole block is; three columns need at least 16 bytes.
    if (block.size() < 4 || at(0) != count() || block.size() < 4 * (qsizetype{count()} + 1)) {
        return false;
    }
    // All widths are checked before any is applied, so a block with one negative width leaves
    // every column unchanged.
    for (int i = 0; i < count(); ++i) {
        if (at(i + 1) < 0) {
            return false;
        }
    }
    for (int i = 0; i < count(); ++i) {
        resizeSection(i, at(i + 1));
    }
    viewport()->update();
    return true;
}

void CArrowHeaderCtrl::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && sectionsClickable()) {
        // logicalIndexAt gives -1 outside any section, which matches no section when painting.
        m_nPressedSection = logicalIndexAt(event->position().toPoint());
        viewport()->update();
    }
    QHeaderView::mousePressEvent(event);
}

void CArrowHeaderCtrl::mouseReleaseEvent(QMouseEvent* event) {
    if (m_nPressedSection != -1) {
        m_nPressedSection = -1;
        viewport()->update();
    }
    QHeaderView::mouseReleaseEvent(event);
}

void CArrowHeaderCtrl::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    if (!rect.isValid()) {
        return;
    }
    painter->save();
    // Clipping keeps the title and arrow from spilling into neighbouring sections.
    painter->setClipRect(rect);
    painter->fillRect(rect, palette().button());
    // A thin divider at the right and bottom keeps neighbouring titles apart.
    painter->setPen(palette().color(QPalette::Dark));
    painter->drawLine(rect.topRight(), rect.bottomRight());
    painter->drawLine(rect.bottomLeft(), rect.bottomRight());

    // Edges as exclusive coordinates, as the arrow's geometry is stated.
    const int right = rect.x() + rect.width();
    const int bottom = rect.y() + rect.height();
    // The arrow's unit: a 20-pixel header gives o = 5, so the title gives up 15 pixels on the
    // right for the arrow and then 5 on each side as padding.
    const int o = rect.height() / 4;
    const bool sorted = logicalIndex == m_nSortedColumn;

    QRect label = rect;
    if (logicalIndex == m_nPressedSection) {
        // While the mouse button is held on this section, its title moves one pixel right and two
        // down.
        label.adjust(1, 2, 1, 0);
    }
    if (sorted) {
        label.setRight(label.right() - 3 * o);
    }
    label.adjust(o, 0, -o, 0);
    // A section too narrow for any text after the margins gets no title at all.
    if (label.left() < label.right()) {
        // Without a model the title is left-aligned; only the horizontal part of the model's
        // alignment is kept, because the text is always centred vertically.
        const Qt::Alignment horizontal =
            Qt::Alignment(model() ? model()->headerData(logicalIndex, orientation(), Qt::TextAlignmentRole).toInt()
                                  : Qt::AlignLeft) &
            Qt::AlignHorizontal_Mask;
        const QString title = model() ? model()->headerData(logicalIndex, orientation()).toString() : QString();
        painter->setPen(palette().color(QPalette::ButtonText));
        painter->drawText(label, int(horizontal | Qt::AlignVCenter | Qt::TextSingleLine),
                          painter->fontMetrics().elidedText(title, Qt::ElideRight, label.width()));
    }

    if (sorted) {
        const QPen light(palette().color(QPalette::Light), 1);
        const QPen dark(palette().color(QPalette::Dark), 1);
        const int top = rect.y();
        // Ascending draws an upward triangle with the right edge and base light and the left edge
        // dark; descending points down with the right edge light and the left edge and top dark.
        if (m_bAscending) {
            painter->setPen(light);
            painter->drawLine(right - 2 * o, top + o, right - o, bottom - o - 1);
            painter->drawLine(right - o, bottom - o - 1, right - 3 * o - 2, bottom - o - 1);
            painter->setPen(dark);
            painter->drawLine(right - 3 * o - 1, bottom - o - 1, right - 2 * o, top + o - 1);
        } else {
            painter->setPen(light);
            painter->drawLine(right - o - 1, top + o, right - 2 * o - 1, bottom - o);
            painter->setPen(dark);
            painter->drawLine(right - 2 * o - 2, bottom - o, right - 3 * o - 1, top + o);
            painter->drawLine(right - 3 * o - 1, top + o, right - o - 1, top + o);
        }
    }
    painter->restore();
}

CResultListCtrl::CResultListCtrl(QWidget* parent, int controlId)
    : QTreeView(parent),
      m_rows(new ResultRows(this)),
      m_wndHeader(new CArrowHeaderCtrl(this)),
      m_nControlId(controlId) {
    setHeader(m_wndHeader);
    // The model is a QObject child of the list, so it is destroyed with it.
    setModel(m_rows);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The list sorts itself on header clicks; turning the view's sorting off also makes the
    // header unclickable, so clicks are switched back on after it.
    setSortingEnabled(false);
    m_wndHeader->setSectionsClickable(true);
    connect(m_wndHeader, &QHeaderView::sectionClicked, this, &CResultListCtrl::OnColumnClick);
}

bool CResultListCtrl::DefineColumns(const QString& spec) {
    return ParseColumns(spec, false);
}

// The result is dropped because the path that adds to existing rows never refuses a column.
void CResultListCtrl::AddColumns(const QString& spec) {
    (void)ParseColumns(spec, true);
}

bool CResultListCtrl::ParseColumns(const QString& spec, bool evenWithRows) {
    qsizetype start = 0;
    // Each entry takes the text up to a comma as its title and the text from there to the next
    // semicolon or the end as its width. Example: "Address,200;Name,120" gives Address at 200
    // pixels and Name at 120, after which start lies past the end and no comma is found. Trailing
    // text without a comma is ignored.
    for (qsizetype comma = spec.indexOf(u',', start); comma >= 0; comma = spec.indexOf(u',', start)) {
        qsizetype end = spec.indexOf(u';', comma + 1);
        if (end < 0) {
            end = spec.size();
        }
        // Read before adding, so it is the index the new column receives.
        const int column = m_rows->ColumnCount();
        if (evenWithRows) {
            m_rows->AddColumnToRows(spec.mid(start, comma - start));
        } else if (!m_rows->AddColumn(spec.mid(start, comma - start))) {
            return false;
        }
        m_wndHeader->resizeSection(column, LeadingNumber(QStringView(spec).mid(comma + 1, end - comma - 1)));
        start = end + 1;
    }
    return true;
}

int CResultListCtrl::AppendRow(std::initializer_list<std::string_view> texts) {
    return m_rows->AppendRow(std::span<const std::string_view>(texts.begin(), texts.size()));
}

void CResultListCtrl::RemoveAllRows() {
    m_rows->RemoveAllRows();
}

void CResultListCtrl::SortByColumn(int column, bool ascending) {
    m_nSortedColumn = column;
    m_bAscending = ascending;
    m_wndHeader->ShowSortArrow(column, ascending);
    m_rows->Sort(column, ascending);
}

void CResultListCtrl::OnColumnClick(int column) {
    // An empty check function counts as no harvest running.
    if (m_isHarvestRunning && m_isHarvestRunning()) {
        return;
    }
    // A click on the sorted column reverses the direction; any other column starts ascending.
    SortByColumn(column, column == m_nSortedColumn ? !m_bAscending : true);
}

void CResultListCtrl::RestoreColumnWidths(const QSettings& settings) {
    // With the default id 1015 the key is "ListCtrls/1015"; an absent entry reads as an empty
    // array.
    const QByteArray block = settings.value(QStringLiteral("ListCtrls/%1").arg(m_nControlId)).toByteArray();
    if (!block.isEmpty()) {
        // A rejected block leaves the widths given by the column specification.
        m_wndHeader->RestoreWidths(block);
    }
}

}  // namespace Controls
