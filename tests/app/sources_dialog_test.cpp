// The Sources dialog over a page log of its own: the table in the summary's order with each
// owner's status, the chart of the largest owners, and the refresh while records keep coming.
#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QHeaderView>
#include <QHorizontalBarSeries>
#include <QLabel>
#include <QTableWidget>
#include <QTest>

#include "app/sources_dialog.h"
#include "report/page_record.h"

namespace {

// Columns of the dialog's table.
constexpr int OwnerColumn = 0;
// Only the owner, status and accepted columns are read here; these indexes must match the dialog's
// column order.
constexpr int StatusColumn = 3;
constexpr int AcceptedColumn = 6;

// A parsed source page with the given accepted count, filled like a normal success; outcome keeps
// its default.
Report::PageRecord Source(const std::string& name, int accepted) {
    Report::PageRecord record;
    record.kind = Report::PageKind::Source;
    record.source = name;
    record.protocol = "http";
    record.url = "http://lists.harvora.test/" + name;
    record.parsed = true;
    record.accepted = accepted;
    return record;
}

// Turns any record into a fetch failure: not parsed, zero accepted, a reason, while its kind and
// owner stay.
Report::PageRecord Failed(Report::PageRecord record) {
    record.outcome = Report::Outcome::FetchFailed;
    record.parsed = false;
    record.accepted = 0;
    record.reason = "Connection refused";
    return record;
}

// A catalogue page with an empty source name and a site number; the table then names its owner
// site N, as the owners check shows.
Report::PageRecord Site(int site, int accepted) {
    Report::PageRecord record = Source("", accepted);
    record.kind = Report::PageKind::Catalogue;
    record.site = site;
    return record;
}

// findChild returns the first QTableWidget among the dialog's children.
QTableWidget* Table(const QDialog& dialog) {
    return dialog.findChild<QTableWidget*>();
}

QString Cell(const QDialog& dialog, int row, int column) {
    const QTableWidgetItem* item = Table(dialog)->item(row, column);
    return item != nullptr ? item->data(Qt::DisplayRole).toString() : QStringLiteral("<none>");
}

// The chart's bars, bottom first: (name, accepted).
QList<QPair<QString, int>> Bars(const QDialog& dialog) {
    QList<QPair<QString, int>> bars;
    const QChart* chart = dialog.findChild<QChartView*>()->chart();
    const auto* series = qobject_cast<QHorizontalBarSeries*>(chart->series().value(0));
    const auto axes = chart->axes(Qt::Vertical);
    const auto* names = axes.isEmpty() ? nullptr : qobject_cast<QBarCategoryAxis*>(axes.first());
    // Anything but one horizontal bar series with exactly one bar set and a vertical category axis
    // gives an empty list, which the size and value checks then fail on.
    if (series == nullptr || series->count() != 1 || names == nullptr) {
        return bars;
    }
    const QBarSet* set = series->barSets().first();
    for (int i = 0; i < set->count(); ++i) {
        // Category i names bar i; set values are qreal and are cut to int for the comparisons.
        bars.append({names->at(i), static_cast<int>(set->at(i))});
    }
    return bars;
}

}  // namespace

class TestSourcesDialog : public QObject {
    Q_OBJECT

private slots:
    void statusOfEachOwner_data();
    void statusOfEachOwner();
    void failedAndEmptyOwnersComeFirst();
    void chartShowsTheLargestOwnersWithTheLargestOnTop();
    void updatesWhileAHarvestRuns();
};

void TestSourcesDialog::statusOfEachOwner_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("status");
    QTest::newRow("ok") << "ok"
                        << "ok";
    QTest::newRow("capped") << "capped"
                            << "ok, capped";
    QTest::newRow("failed") << "failed"
                            << "failed";
    QTest::newRow("not configured") << "not configured"
                                    << "not configured";
    QTest::newRow("nothing found") << "nothing found"
                                   << "downloaded but nothing found";
}

void TestSourcesDialog::statusOfEachOwner() {
    QFETCH(QString, kind);
    QFETCH(QString, status);
    Report::PageRecord record = Source("list", 10);
    if (kind == "capped") {
        record.capped = true;
    } else if (kind == "failed") {
        record = Failed(record);
    } else if (kind == "not configured") {
        // Not configured starts from a failed site record with the flag set, so the flag has to
        // take precedence over the plain failed status.
        record = Failed(Site(7, 0));
        record.notConfigured = true;
    } else if (kind == "nothing found") {
        // Still parsed and not failed, with zero accepted: that is the nothing-found case.
        record.accepted = 0;
    }
    Report::PageLog log;
    log.Add(record);
    // The dialog reads the log when built; no parent is given.
    App::CSourcesDialog dialog(log, nullptr);
    QCOMPARE(Table(dialog)->rowCount(), 1);
    QCOMPARE(Cell(dialog, 0, StatusColumn), status);
}

void TestSourcesDialog::failedAndEmptyOwnersComeFirst() {
    Report::PageLog log;
    log.Add(Site(3, 40));
    log.Add(Source("good", 100));
    log.Add(Failed(Source("broken", 0)));
    log.Add(Source("empty", 0));
    Report::PageRecord notConfigured = Failed(Site(9, 0));
    notConfigured.notConfigured = true;
    log.Add(notConfigured);

    App::CSourcesDialog dialog(log, nullptr);
    QCOMPARE(Table(dialog)->rowCount(), 5);
    const QStringList owners = {Cell(dialog, 0, OwnerColumn), Cell(dialog, 1, OwnerColumn),
                                Cell(dialog, 2, OwnerColumn), Cell(dialog, 3, OwnerColumn),
                                Cell(dialog, 4, OwnerColumn)};
    // The not-configured site comes first, then the failed source, then the empty one; site 3 with
    // 40 precedes good with 100, and good's accepted cell reads 100.
    QCOMPARE(owners, QStringList({"site 9", "broken", "empty", "site 3", "good"}));
    QCOMPARE(Cell(dialog, 4, AcceptedColumn), QStringLiteral("100"));
    // The label must show the line Report::ClosingLine builds from a snapshot of the same log.
    QCOMPARE(dialog.findChild<QLabel*>()->text(), QString::fromStdString(Report::ClosingLine(log.Snapshot())));
}

void TestSourcesDialog::chartShowsTheLargestOwnersWithTheLargestOnTop() {
    Report::PageLog log;
    // Twenty sources accepting 10, 20, up to 200.
    for (int i = 1; i <= 20; ++i) {
        log.Add(Source("list " + std::to_string(i), i * 10));
    }
    App::CSourcesDialog dialog(log, nullptr);
    const QList<QPair<QString, int>> bars = Bars(dialog);
    // Only the 15 largest are charted, sources 6 to 20: the first bar, at the bottom, is 60 and
    // the last, on top, is 200, while the table keeps all 20 rows.
    QCOMPARE(bars.size(), 15);
    QCOMPARE(bars.first(), qMakePair(QStringLiteral("list 6"), 60));
    QCOMPARE(bars.last(), qMakePair(QStringLiteral("list 20"), 200));
    QCOMPARE(Table(dialog)->rowCount(), 20);
}

void TestSourcesDialog::updatesWhileAHarvestRuns() {
    Report::PageLog log;
    App::CSourcesDialog dialog(log, nullptr);
    // Shown so the header has a laid-out viewport to click on later.
    dialog.show();
    QCOMPARE(Table(dialog)->rowCount(), 0);
    QCOMPARE(dialog.findChild<QLabel*>()->text(), QStringLiteral("No harvest yet: Find starts one."));

    // Pages end while the dialog is open: its own timer shows them, without a call from outside.
    log.Add(Site(3, 40));
    // QTRY keeps the event loop running for up to 5 s, so the dialog's timer can take in the new
    // record on its own.
    QTRY_COMPARE_WITH_TIMEOUT(Table(dialog)->rowCount(), 1, 5000);
    log.Add(Source("good", 100));
    QTRY_COMPARE_WITH_TIMEOUT(Table(dialog)->rowCount(), 2, 5000);
    QCOMPARE(Bars(dialog).last(), qMakePair(QStringLiteral("good"), 100));

    // A column the user sorted by stays sorted when new pages come (the summary's order would
    // put the new source last).
    QHeaderView* header = Table(dialog)->horizontalHeader();
    // Clicks 5 pixels inside the accepted column's header, halfway down, to sort by it as a user
    // would.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(AcceptedColumn) + 5, header->height() / 2));
    QCOMPARE(header->sortIndicatorSection(), AcceptedColumn);
    log.Add(Source("small", 1));
    QTRY_COMPARE_WITH_TIMEOUT(Table(dialog)->rowCount(), 3, 5000);
    QList<int> accepted;
    for (int row = 0; row < 3; ++row) {
        accepted.append(Cell(dialog, row, AcceptedColumn).toInt());
    }
    // Either direction is accepted, as long as the new source with 1 is sorted in: 1, 40, 100 or
    // 100, 40, 1, not appended last.
    const QList<int> expected =
        header->sortIndicatorOrder() == Qt::AscendingOrder ? QList<int>{1, 40, 100} : QList<int>{100, 40, 1};
    QCOMPARE(accepted, expected);
}

QTEST_MAIN(TestSourcesDialog)
#include "sources_dialog_test.moc"
