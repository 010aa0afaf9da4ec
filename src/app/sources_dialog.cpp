// The Sources dialog over Qt Widgets and Qt Charts.
#include "app/sources_dialog.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QHeaderView>
#include <QHorizontalBarSeries>
#include <QLabel>
#include <QSplitter>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>

#include "report/summary.h"

namespace App {
namespace {

// How often the dialog looks for new records while it is open.
constexpr int RefreshMs = 500;
// The chart shows this many owners at most, those with the most items: more bars than this are
// unreadable in a dialog (the table holds them all).
constexpr int MaxBars = 15;

// A cell that sorts by its number.
QTableWidgetItem* NumberItem(qint64 value) {
    auto* item = new QTableWidgetItem;
    item->setData(Qt::DisplayRole, value);
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

QString StatusText(const Report::OwnerSummary& owner) {
    if (owner.Failed()) {
        return owner.notConfigured == owner.pages ? QStringLiteral("not configured") : QStringLiteral("failed");
    }
    if (owner.nothingFound > 0) {
        return QStringLiteral("downloaded but nothing found");
    }
    return owner.capped > 0 ? QStringLiteral("ok, capped") : QStringLiteral("ok");
}

}  // namespace

CSourcesDialog::CSourcesDialog(const Report::PageLog& log, QWidget* parent) : QDialog(parent), m_log(log) {
    setWindowTitle(tr("Sources"));
    resize(1100, 850);
    m_closing = new QLabel(this);
    m_closing->setWordWrap(true);

    const QStringList headers = {tr("Site or source"), tr("Kind"),     tr("Protocol"), tr("Status"),
                                 tr("Pages"),          tr("Failed"),   tr("Accepted"), tr("Duplicates"),
                                 tr("Excluded"),       tr("Rejected"), tr("Bytes"),    tr("Why")};
    m_table = new QTableWidget(0, static_cast<int>(headers.size()), this);
    m_table->setHorizontalHeaderLabels(headers);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    connect(m_table->horizontalHeader(), &QHeaderView::sectionClicked, this, [this] { m_userSorted = true; });

    m_chart = new QChartView(this);
    m_chart->setRenderHint(QPainter::Antialiasing);
    m_chart->setMinimumHeight(400);

    auto* splitter = new QSplitter(Qt::Vertical, this);
    splitter->addWidget(m_chart);
    splitter->addWidget(m_table);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_closing);
    layout->addWidget(splitter, 1);

    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &CSourcesDialog::Refresh);
    m_timer->start(RefreshMs);
    Refresh();
}

void CSourcesDialog::Refresh() {
    const std::uint64_t version = m_log.Version();
    if (version == m_shownVersion) {
        return;
    }
    m_shownVersion = version;
    Fill(m_log.Snapshot());
}

void CSourcesDialog::Fill(const std::vector<Report::PageRecord>& records) {
    const std::vector<Report::OwnerSummary> owners = Report::Summarise(records);
    m_closing->setText(records.empty() ? tr("No harvest yet: Find starts one.")
                                       : QString::fromStdString(Report::ClosingLine(records)));
    FillTable(owners);
    FillChart(owners);
}

void CSourcesDialog::FillTable(const std::vector<Report::OwnerSummary>& owners) {
    // Filled in the summary's order (failed, then empty, then the rest) until the user sorts.
    const int sortColumn = m_table->horizontalHeader()->sortIndicatorSection();
    const Qt::SortOrder sortOrder = m_table->horizontalHeader()->sortIndicatorOrder();
    m_table->setSortingEnabled(false);
    m_table->setRowCount(static_cast<int>(owners.size()));
    for (int row = 0; row < static_cast<int>(owners.size()); ++row) {
        const Report::OwnerSummary& owner = owners[static_cast<std::size_t>(row)];
        int column = 0;
        const auto text = [&](const QString& value) { m_table->setItem(row, column++, new QTableWidgetItem(value)); };
        const auto number = [&](qint64 value) { m_table->setItem(row, column++, NumberItem(value)); };
        text(QString::fromStdString(owner.owner));
        text(owner.isSource ? tr("source") : tr("site"));
        text(QString::fromStdString(owner.protocol));
        text(StatusText(owner));
        number(owner.pages);
        number(owner.failed);
        number(owner.accepted);
        number(owner.duplicates);
        number(owner.excluded);
        number(owner.rejected);
        number(static_cast<qint64>(owner.bytes));
        text(QString::fromStdString(owner.firstFailure));
    }
    m_table->horizontalHeader()->setSortIndicator(m_userSorted ? sortColumn : -1, sortOrder);
    m_table->setSortingEnabled(true);
    m_table->resizeColumnsToContents();
}

void CSourcesDialog::FillChart(const std::vector<Report::OwnerSummary>& owners) {
    std::vector<const Report::OwnerSummary*> bars;
    for (const Report::OwnerSummary& owner : owners) {
        bars.push_back(&owner);
    }
    std::stable_sort(bars.begin(), bars.end(), [](const auto* a, const auto* b) { return a->accepted > b->accepted; });
    if (bars.size() > static_cast<std::size_t>(MaxBars)) {
        bars.resize(MaxBars);
    }
    // The largest at the top: a horizontal bar chart draws its first category at the bottom.
    std::reverse(bars.begin(), bars.end());
    auto* set = new QBarSet(tr("Accepted items"));
    QStringList categories;
    int most = 1;
    for (const Report::OwnerSummary* owner : bars) {
        *set << owner->accepted;
        categories << QString::fromStdString(owner->owner).left(40);
        most = std::max(most, owner->accepted);
    }
    auto* series = new QHorizontalBarSeries;
    series->append(set);
    series->setLabelsVisible(true);
    auto* chart = new QChart;
    chart->addSeries(series);
    chart->setTitle(tr("Accepted items per site and source (the %1 largest)").arg(bars.size()));
    chart->legend()->hide();
    auto* names = new QBarCategoryAxis;
    names->append(categories);
    chart->addAxis(names, Qt::AlignLeft);
    series->attachAxis(names);
    auto* counts = new QValueAxis;
    counts->setRange(0, most * 1.15);
    counts->setLabelFormat(QStringLiteral("%d"));
    chart->addAxis(counts, Qt::AlignBottom);
    series->attachAxis(counts);
    QChart* old = m_chart->chart();
    m_chart->setChart(chart);
    delete old;
}

}  // namespace App
