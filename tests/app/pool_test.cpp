// The window with the proxy pool: the "First seen" column only when a pool is in use, "new" on
// the proxies no earlier harvest listed, --no-db leaving the pool alone, the window's checks
// recorded, and a file that is not a pool told in a message while the list stays whole.
#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <fstream>
#include <memory>
#include <sstream>

#include "app/dialog_template.h"
#include "app/harvest_app.h"
#include "app/harvest_dlg.h"
#include "controls/result_list_ctrl.h"
#include "modal_watcher.h"
#include "pool/pool_store.h"
#include "testweb/check_demo.h"
#include "testweb/server.h"

using App::CHarvestDlg;

namespace {

// Site 56's list: one address a line.
const std::vector<std::string> kListed{"66.1.6.8:80", "205.2.6.8:3128", "81.20.30.40:8080", "93.184.1.2:1080",
                                       "203.0.113.9:65000"};
const std::string kLater = "198.51.100.23:8000";  // listed from the second harvest on

std::string Slurp(const QString& file) {
    std::ifstream in(file.toStdString(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool EndsWith(const std::string& text, std::string_view end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

class TestPool : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void poolOptions_data();
    void poolOptions();
    void newOnTheFirstHarvestOnly();
    void checksAreRecorded();
    void aFileThatIsNotAPoolIsAMessage();

private:
    void List(const std::vector<std::string>& items);
    std::unique_ptr<CHarvestDlg> Window();
    // Find, then "Finished" accepted; false when it did not come.
    bool Harvest(CHarvestDlg& dialog);
    // Waits until the harvest's first-seen times are in the column.
    bool FirstSeenShown(CHarvestDlg& dialog, int column);

    std::unique_ptr<TestWeb::Server> m_web;
    QTemporaryDir m_dir;
    std::string m_exclusions;
};

void TestPool::initTestCase() {
    QVERIFY(m_dir.isValid());
    // No harvest of these tests reaches the user's own pool.
    qputenv("XDG_DATA_HOME", m_dir.filePath(QStringLiteral("data")).toLocal8Bit());
    m_web = std::make_unique<TestWeb::Server>();
    QVERIFY2(m_web->Running(), m_web->Error().c_str());
    List(kListed);
    m_exclusions = m_dir.filePath(QStringLiteral("exclude.txt")).toStdString();
    std::ofstream(m_exclusions).flush();
}

void TestPool::List(const std::vector<std::string>& items) {
    TestWeb::Page list;
    list.contentType = "text/plain";
    for (const std::string& item : items) {
        list.body += item + "\n";
    }
    m_web->AddRoute("site56.harvora.test", "/proxylists/all.gz", list);
}

std::unique_ptr<CHarvestDlg> TestPool::Window() {
    Engine::EngineOptions options;
    options.fetch.proxy = m_web->ProxyUrl();
    options.fetch.connectRetryPauseMs = 1;
    options.retryPause = std::chrono::milliseconds(1);
    options.longRetryPause = std::chrono::milliseconds(1);
    auto dialog = std::make_unique<CHarvestDlg>(options, m_exclusions);
    dialog->SetOpener([](const QUrl&) {});
    dialog->show();
    return dialog;
}

bool TestPool::Harvest(CHarvestDlg& dialog) {
    AppTest::ModalWatcher watcher;
    static_cast<QPushButton*>(dialog.Control(App::IdFind))->click();
    return QTest::qWaitFor([&] { return watcher.Seen().contains(QStringLiteral("Finished")); }, 120000);
}

bool TestPool::FirstSeenShown(CHarvestDlg& dialog, int column) {
    const Controls::CResultListCtrl& rows = dialog.ResultList();
    return QTest::qWaitFor(
        [&] {
            for (int row = 0; row < rows.RowCount(); ++row) {
                if (rows.CellText(row, column).empty()) {
                    return false;
                }
            }
            return rows.RowCount() > 0;
        },
        20000);
}

void TestPool::poolOptions_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("column");           // "First seen" shown
    QTest::addColumn<bool>("defaultRecorded");  // the default pool changed by the harvest
    QTest::addColumn<QString>("ownPool");       // another pool the harvest made, in the data folder
    QTest::newRow("default pool") << QStringList{"harvora"} << true << true << QString();
    QTest::newRow("--db FILE") << QStringList{"harvora", "--db", "given.sqlite"} << true << false
                               << QStringLiteral("given.sqlite");
    QTest::newRow("--no-db") << QStringList{"harvora", "--no-db"} << false << false << QString();
    // The demo's addresses are no proxies to hand out: they go into the demo's own pool.
    QTest::newRow("--demo") << QStringList{"harvora", "--demo"} << true << false
                            << QStringLiteral("harvora/demo-pool.sqlite");
}

// Each case over a default pool that already holds one proxy: only a harvest that uses it may
// change it.
void TestPool::poolOptions() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, column);
    QFETCH(bool, defaultRecorded);
    QFETCH(QString, ownPool);
    const QString home = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(QDir().mkpath(home + QStringLiteral("/harvora")));
    qputenv("XDG_DATA_HOME", home.toLocal8Bit());
    const QString defaultPool = home + QStringLiteral("/harvora/pool.sqlite");
    {
        std::string error;
        auto store = Pool::PoolStore::Open(defaultPool.toStdString(), Pool::OpenMode::Create, error);
        QVERIFY2(store, error.c_str());
        QVERIFY(store->RecordHarvest({{"192.0.2.44:3128", "http", {"catalogue"}}}, Pool::Now() - 86400).error.empty());
    }
    const std::string before = Slurp(defaultPool);
    arguments.replaceInStrings(QStringLiteral("given.sqlite"), home + QStringLiteral("/given.sqlite"));

    const App::ParsedArguments parsed = App::ParseArguments(arguments);
    QVERIFY(!parsed.error);
    auto dialog = Window();
    App::ApplyRequest(parsed.request, *dialog);
    const QAbstractItemModel& model = *dialog->ResultList().model();
    QCOMPARE(model.columnCount(), column ? 4 : 3);
    if (column) {
        QCOMPARE(model.headerData(3, Qt::Horizontal).toString(), QStringLiteral("First seen"));
    }
    QVERIFY(Harvest(*dialog));
    QCOMPARE(dialog->ResultList().RowCount(), int(kListed.size()));
    if (column) {
        QVERIFY(FirstSeenShown(*dialog, 3));
    }
    dialog.reset();  // what is recorded is in the file once the window is gone
    QCOMPARE(Slurp(defaultPool) != before, defaultRecorded);
    for (const QString& other : {QStringLiteral("given.sqlite"), QStringLiteral("harvora/demo-pool.sqlite")}) {
        QCOMPARE(QFile::exists(home + u'/' + other), other == ownPool);
    }
    QVERIFY(!QFile::exists(defaultPool + QStringLiteral("-wal")) || defaultRecorded);
}

void TestPool::newOnTheFirstHarvestOnly() {
    auto dialog = Window();
    dialog->UsePool(m_dir.filePath(QStringLiteral("new.sqlite")).toStdString());
    Controls::CResultListCtrl& rows = dialog->ResultList();
    QVERIFY(Harvest(*dialog));
    QVERIFY(FirstSeenShown(*dialog, 3));
    for (int row = 0; row < rows.RowCount(); ++row) {
        QVERIFY2(EndsWith(rows.CellText(row, 3), " new"), rows.CellText(row, 3).c_str());
    }

    std::vector<std::string> more = kListed;
    more.push_back(kLater);
    List(more);
    QVERIFY(Harvest(*dialog));
    List(kListed);
    QCOMPARE(rows.RowCount(), int(more.size()));
    QVERIFY(FirstSeenShown(*dialog, 3));
    for (int row = 0; row < rows.RowCount(); ++row) {
        const bool later = rows.CellText(row, 0) + ":" + rows.CellText(row, 1) == kLater;
        QCOMPARE(EndsWith(rows.CellText(row, 3), " new"), later);
    }

    // Sorted like any column: the proxy first seen last comes last, and first when reversed.
    rows.SortByColumn(3, true);
    QCOMPARE(rows.CellText(rows.RowCount() - 1, 0) + ":" + rows.CellText(rows.RowCount() - 1, 1), kLater);
    rows.SortByColumn(3, false);
    QCOMPARE(rows.CellText(0, 0) + ":" + rows.CellText(0, 1), kLater);
}

void TestPool::checksAreRecorded() {
    const QString file = m_dir.filePath(QStringLiteral("checked.sqlite"));
    auto dialog = Window();
    dialog->UsePool(file.toStdString());
    std::istringstream list(TestWeb::CheckDemo::SampleList());
    int number = 0;
    for (std::string line; std::getline(list, line);) {
        const auto colon = line.find(':');
        dialog->AppendRow(line.substr(0, colon), line.substr(colon + 1), std::to_string(number++));
    }
    QCoreApplication::processEvents();
    Setup::CheckRequest request;
    request.demo = true;
    dialog->SetCheckRequest(request);
    QVERIFY(dialog->OnCheck());
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->CheckRunning(), 30000);
    QCoreApplication::processEvents();
    int working = 0;
    Controls::CResultListCtrl& rows = dialog->ResultList();
    for (int row = 0; row < rows.RowCount(); ++row) {
        working += rows.CellText(row, 4) == "working" ? 1 : 0;
    }
    QVERIFY(working > 0);
    dialog.reset();

    std::string error;
    auto store = Pool::PoolStore::Open(file.toStdString(), Pool::OpenMode::MustExist, error);
    QVERIFY2(store, error.c_str());
    Pool::PoolStats stats;
    QVERIFY(store->Stats(stats).Ok());
    QCOMPARE(stats.byState["working"], std::int64_t{working});
    QVERIFY(stats.byState["failing"] > 0);
}

void TestPool::aFileThatIsNotAPoolIsAMessage() {
    const QString file = m_dir.filePath(QStringLiteral("notes.txt"));
    std::ofstream(file.toStdString()) << "my notes, not a database\n" << std::string(4096, '.');
    const std::string before = Slurp(file);
    auto dialog = Window();
    dialog->UsePool(file.toStdString());
    QVERIFY(Harvest(*dialog));
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->PoolMessage().isEmpty(), 20000);
    QVERIFY2(dialog->PoolMessage().contains(file), qPrintable(dialog->PoolMessage()));
    QVERIFY2(dialog->PoolMessage().contains(QStringLiteral("not recorded")), qPrintable(dialog->PoolMessage()));

    // The list is whole and saves; the file is as it was.
    QCOMPARE(dialog->ResultList().RowCount(), int(kListed.size()));
    const QString saved = m_dir.filePath(QStringLiteral("saved.txt"));
    QCOMPARE(dialog->SaveChosenFile(saved), App::SaveOutcome::Saved);
    const std::string lines = Slurp(saved);
    QCOMPARE(std::count(lines.begin(), lines.end(), '\n'), std::ptrdiff_t(kListed.size() + 1));
    dialog.reset();
    QCOMPARE(Slurp(file), before);
}

QTEST_MAIN(TestPool)
#include "pool_test.moc"
