// A whole harvest in the window against the loopback test web: Find disables itself, rows arrive
// numbered from 0, the counters and the bar follow, "Finished" is shown with the bar full and
// Find enabled again, and header clicks are ignored until the harvest is over.
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

#include "app/dialog_template.h"
#include "app/harvest_dlg.h"
#include "controls/percent_progress_ctrl.h"
#include "controls/result_list_ctrl.h"
#include "modal_watcher.h"
#include "testweb/server.h"

using App::CHarvestDlg;

namespace {

// Site 56's list: one address a line.
const std::vector<std::string> kListed{"66.1.6.8:80", "205.2.6.8:3128", "81.20.30.40:8080", "93.184.1.2:1080",
                                       "203.0.113.9:65000"};

std::string Site56List() {
    std::string body;
    for (const std::string& item : kListed) {
        body += item + "\n";
    }
    return body;
}

QString Text(const QWidget* edit) {
    return static_cast<const QLineEdit*>(edit)->text();
}

}  // namespace

class TestHarvestRun : public QObject {
    Q_OBJECT

private slots:
    void wholeHarvest();
    void closingDuringAHarvest();
};

void TestHarvestRun::wholeHarvest() {
    TestWeb::Server web;
    QVERIFY2(web.Running(), web.Error().c_str());
    TestWeb::Page list;
    list.contentType = "text/plain";
    list.body = Site56List();
    web.AddRoute("site56.harvora.test", "/proxylists/all.gz", list);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string exclusions = dir.filePath("exclude.txt").toStdString();
    QFile(QString::fromStdString(exclusions)).open(QIODevice::WriteOnly);

    Engine::EngineOptions options;
    options.fetch.proxy = web.ProxyUrl();
    options.fetch.connectRetryPauseMs = 1;
    options.retryPause = std::chrono::milliseconds(1);
    options.longRetryPause = std::chrono::milliseconds(1);
    CHarvestDlg dialog(options, exclusions);
    dialog.SetOpener([](const QUrl&) {});
    dialog.show();

    auto* find = static_cast<QPushButton*>(dialog.Control(App::IdFind));
    Controls::CResultListCtrl& rows = dialog.ResultList();
    Controls::CPercentProgressCtrl& bar = dialog.Progress();

    struct AtFinish {
        bool findEnabled = false;
        int pos = -1, upper = -2;
        int rows = -1;
    } atFinish;
    AppTest::ModalWatcher watcher([&](QWidget*) {
        int lower = 0;
        atFinish.findEnabled = find->isEnabled();
        atFinish.pos = bar.GetPos();
        bar.GetRange(lower, atFinish.upper);
        atFinish.rows = rows.RowCount();
    });

    find->click();
    QVERIFY(!find->isEnabled());
    QVERIFY(dialog.TimerActive(Engine::DispatchTimer));
    QVERIFY(dialog.Harvest().HarvestRunning());
    // Header clicks wait for the end of the harvest.
    emit rows.header()->sectionClicked(0);
    QCOMPARE(rows.SortedColumn(), -1);

    QTRY_COMPARE_WITH_TIMEOUT(watcher.Seen(), QStringList{"Finished"}, 120000);
    QVERIFY(atFinish.findEnabled);
    QVERIFY(atFinish.upper > 0);
    QCOMPARE(atFinish.pos, atFinish.upper);
    QCOMPARE(atFinish.rows, int(kListed.size()));
    QCOMPARE(bar.DisplayText(), QStringLiteral("100%"));
    QVERIFY(find->isEnabled());
    QVERIFY(!dialog.Harvest().HarvestRunning());

    // Rows numbered from 0 in the order they were shown, each listed address once.
    std::vector<std::string> shown;
    for (int row = 0; row < rows.RowCount(); ++row) {
        QCOMPARE(rows.CellText(row, 2), std::to_string(row));
        shown.push_back(rows.CellText(row, 0) + ":" + rows.CellText(row, 1));
    }
    std::sort(shown.begin(), shown.end());
    std::vector<std::string> expected = kListed;
    std::sort(expected.begin(), expected.end());
    QCOMPARE(shown, expected);

    // Every item shown counts once more in the all-found counter, on top of its page's count.
    QCOMPARE(Text(dialog.Control(App::IdProxyNumber)), QString::number(kListed.size()));
    QCOMPARE(Text(dialog.Control(App::IdAllProxyNumber)), QString::number(2 * kListed.size()));

    emit rows.header()->sectionClicked(0);
    QCOMPARE(rows.SortedColumn(), 0);
    QCOMPARE(rows.CellText(0, 0), std::string("66.1.6.8"));
}

void TestHarvestRun::closingDuringAHarvest() {
    TestWeb::Server web;
    QVERIFY2(web.Running(), web.Error().c_str());
    web.SetLatency(std::chrono::milliseconds(300));
    Engine::EngineOptions options;
    options.fetch.proxy = web.ProxyUrl();
    auto dialog = std::make_unique<CHarvestDlg>(options, "no-such-exclusion-file.txt");
    dialog->show();
    static_cast<QPushButton*>(dialog->Control(App::IdFind))->click();
    QTRY_VERIFY(web.Requests().size() >= 3);

    // Workers are waiting for their pages; the window goes away under them, and they end
    // without it.
    dialog.reset();
    QTest::qWait(800);
}

QTEST_MAIN(TestHarvestRun)
#include "harvest_run_test.moc"
