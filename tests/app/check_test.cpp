// Check in the window against the loopback check demo: the context menu's Check fills the Status,
// Latency, Anonymity, Protocols and Country columns while the event loop keeps running, latency
// sorts as a number with failures last, and Save writes csv or json with the check columns while
// any other name keeps the list's own format.
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

#include <set>
#include <sstream>

#include "app/harvest_dlg.h"
#include "controls/result_list_ctrl.h"
#include "testweb/check_demo.h"

using App::CHarvestDlg;

// QTEST_MAIN runs each private slot as one test case.
class TestCheck : public QObject {
    Q_OBJECT

private slots:
    void checkFillsColumnsAndSaves();
};

void TestCheck::checkFillsColumnsAndSaves() {
    CHarvestDlg dialog(Engine::EngineOptions{}, "no-such-exclusion-file.txt");
    // The opener ignores every URL, so nothing is opened outside the test.
    dialog.SetOpener([](const QUrl&) {});
    // Each sample line is split at its first colon into address and port, with a row number
    // counted from 0.
    std::istringstream list(TestWeb::CheckDemo::SampleList());
    int number = 0;
    for (std::string line; std::getline(list, line);) {
        const auto colon = line.find(':');
        dialog.AppendRow(line.substr(0, colon), line.substr(colon + 1), std::to_string(number++));
    }
    // Lets queued row additions reach the view before rows are counted.
    QCoreApplication::processEvents();
    Controls::CResultListCtrl& view = dialog.ResultList();
    const int rows = view.RowCount();
    QVERIFY(rows > 0);
    // The check adds five columns after the existing ones: Status at before, Latency at before +
    // 1.
    const int before = view.model()->columnCount();

    Setup::CheckRequest request;
    request.demo = true;
    dialog.SetCheckRequest(request);
    QList<QAction*> actions = dialog.ListMenu()->actions();
    // The list menu must hold exactly one action, Check.
    QCOMPARE(actions.size(), 1);
    QCOMPARE(actions.front()->text(), QStringLiteral("&Check"));
    actions.front()->trigger();
    QVERIFY(dialog.CheckRunning() || rows == 0);
    QCOMPARE(view.model()->columnCount(), before + 5);
    QCOMPARE(view.model()->headerData(before + 1, Qt::Horizontal).toString(), QStringLiteral("Latency"));
    // Results arrive queued while this loop runs, as they would in a responsive window.
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.CheckRunning(), 30000);
    QCoreApplication::processEvents();

    std::set<std::string> statuses;
    for (int row = 0; row < rows; ++row) {
        statuses.insert(view.CellText(row, before));
    }
    // The sample must yield at least one working, tampered and refused row, and no row may still
    // read "checking".
    QVERIFY(statuses.count("working") && statuses.count("tampered") && statuses.count("refused"));
    QVERIFY(!statuses.count("checking"));

    // Sorted ascending by latency, working rows must come first in numeric order (9.5 before 12,
    // unlike text order), and failed rows, shown as an em dash, after them.
    view.SortByColumn(before + 1, true);
    bool failures = false;
    double last = -1;
    for (int row = 0; row < rows; ++row) {
        const std::string& latency = view.CellText(row, before + 1);
        const bool working = view.CellText(row, before) == "working";
        QCOMPARE(latency != "\u2014", working);
        if (working) {
            QVERIFY2(!failures, "a working proxy sorted after a failed one");
            QVERIFY(std::stod(latency) >= last);
            last = std::stod(latency);
        } else {
            failures = true;
        }
    }

    QTemporaryDir dir;
    const QString csv = dir.filePath(QStringLiteral("checked.csv"));
    QCOMPARE(dialog.SaveChosenFile(csv), App::SaveOutcome::Saved);
    QFile csvFile(csv);
    QVERIFY(csvFile.open(QIODevice::ReadOnly));
    const QByteArray csvText = csvFile.readAll();
    QVERIFY(csvText.startsWith("address,port,status,latency_ms,anonymity,protocols,country,"));
    // One header line plus one CRLF-terminated line per row.
    QCOMPARE(csvText.count("\r\n"), rows + 1);
    QVERIFY(csvText.contains(",working,"));

    const QString json = dir.filePath(QStringLiteral("checked.json"));
    QCOMPARE(dialog.SaveChosenFile(json), App::SaveOutcome::Saved);
    QFile jsonFile(json);
    QVERIFY(jsonFile.open(QIODevice::ReadOnly));
    QVERIFY(jsonFile.readAll().contains("\"anonymity\": \"elite\""));

    // A name without an extension is saved with ".txt" appended, in the list's own address:port
    // lines without check columns.
    const QString txt = dir.filePath(QStringLiteral("plain"));
    QCOMPARE(dialog.SaveChosenFile(txt), App::SaveOutcome::Saved);
    QFile txtFile(txt + QStringLiteral(".txt"));
    QVERIFY(txtFile.open(QIODevice::ReadOnly));
    const QByteArray txtText = txtFile.readAll();
    QVERIFY(!txtText.contains("working"));
    QVERIFY(txtText.startsWith(QByteArray::fromStdString(view.CellText(0, 0) + ":" + view.CellText(0, 1) + "\r\n")));
}

QTEST_MAIN(TestCheck)
#include "check_test.moc"
