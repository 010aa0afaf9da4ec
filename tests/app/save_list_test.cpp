// Save without the file dialog: the bytes of the file, the list's shown order, the extension
// rule, replacing a file, the warning when the file cannot be written, and the folder the dialog
// starts in.
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "app/harvest_dlg.h"
#include "app/save_list.h"
#include "controls/result_list_ctrl.h"
#include "modal_watcher.h"

using App::CHarvestDlg;

namespace {

// One list entry as the tests feed it to AppendRow: address and port as text, kept as C strings so
// the data tables can list rows inline.
struct Row {
    const char* address;
    const char* port;
};

// Returns the file's whole content, or the marker <unreadable> when it cannot be opened; no
// expected byte string equals that marker, so a missing file fails the comparison with a readable
// value.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

}  // namespace

// Registers Row with Qt's meta-type system, which QTest::addColumn<QList<Row>> needs before a data
// table can hold a list of rows.
Q_DECLARE_METATYPE(Row)

class TestSaveList : public QObject {
    Q_OBJECT

private slots:
    void init();
    void savedBytes_data();
    void savedBytes();
    void extension_data();
    void extension();
    void replacesAnExistingFile();
    void unwritablePathWarns();
    void startFolder_data();
    void startFolder();

private:
    // Remade in init, so each test function and data row writes into an empty folder that is
    // removed with it.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Built with default engine options and an exclusion file name that names no file in the
    // working folder.
    std::unique_ptr<CHarvestDlg> m_dialog;
    // Local paths the dialog handed to its opener; a successful save must add exactly its own
    // path, and a failed one must add nothing.
    QStringList m_opened;
};

// QTest calls init before each test function and each data row, so every case starts with no rows,
// no recorded openings and a fresh folder.
void TestSaveList::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_dialog = std::make_unique<CHarvestDlg>(Engine::EngineOptions{}, "no-such-exclusion-file.txt");
    m_opened.clear();
    // Replaces the dialog's opener with a recorder, so the test sees which path a save passes on.
    m_dialog->SetOpener([this](const QUrl& url) { m_opened.append(url.toLocalFile()); });
}

void TestSaveList::savedBytes_data() {
    QTest::addColumn<QList<Row>>("rows");
    QTest::addColumn<int>("sortColumn");  // -1: as appended
    QTest::addColumn<QByteArray>("bytes");
    // Each row becomes address:port with CRLF, and one more CRLF ends the file; an empty list
    // still writes two CRLFs.
    QTest::newRow("two rows") << QList<Row>{{"1.2.3.4", "8080"}, {"5.6.7.8", "3128"}} << -1
                              << QByteArray("1.2.3.4:8080\r\n5.6.7.8:3128\r\n\r\n");
    QTest::newRow("empty list") << QList<Row>{} << -1 << QByteArray("\r\n\r\n");
    // Port sorts as a number: 80, 3128, 8080, where a text sort would give 3128, 80, 8080.
    QTest::newRow("sorted by port") << QList<Row>{{"1.2.3.4", "8080"}, {"5.6.7.8", "3128"}, {"9.9.9.9", "80"}} << 1
                                    << QByteArray("9.9.9.9:80\r\n5.6.7.8:3128\r\n1.2.3.4:8080\r\n\r\n");
    QTest::newRow("sorted by address")
        << QList<Row>{{"10.1.1.1", "80"}, {"9.1.1.1", "81"}, {"1.2.3.10", "82"}, {"1.2.3.4", "83"}} << 0
        << QByteArray("1.2.3.4:83\r\n1.2.3.10:82\r\n9.1.1.1:81\r\n10.1.1.1:80\r\n\r\n");
}

void TestSaveList::savedBytes() {
    QFETCH(QList<Row>, rows);
    QFETCH(int, sortColumn);
    QFETCH(QByteArray, bytes);
    int number = 0;
    for (const Row& row : rows) {
        // Rows go in with a running number as the third argument; without a sort, the file must
        // keep this appended order.
        m_dialog->AppendRow(row.address, row.port, std::to_string(number++));
    }
    if (sortColumn >= 0) {
        // Sorts the list control ascending; the saved bytes must follow this shown order, not the
        // order of AppendRow calls.
        m_dialog->ResultList().SortByColumn(sortColumn, true);
    }

    const QString path = m_dir->filePath("list.txt");
    // SaveChosenFile takes the name the file dialog would have returned, so the whole save runs
    // without a dialog.
    QCOMPARE(m_dialog->SaveChosenFile(path), App::SaveOutcome::Saved);
    QCOMPARE(ReadAll(path), bytes);
    QCOMPARE(m_opened, QStringList{path});
}

void TestSaveList::extension_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("saved");
    // A name with no suffix, or only a trailing dot, gets .txt (list. becomes list.txt, not
    // list..txt); any other suffix, .csv included, is kept as typed.
    QTest::newRow("no extension") << "list"
                                  << "list.txt";
    QTest::newRow("txt") << "list.txt"
                         << "list.txt";
    QTest::newRow("other extension") << "list.csv"
                                     << "list.csv";
    QTest::newRow("trailing dot") << "list."
                                  << "list.txt";
    // The dot in the folder name v1.2 must not count as an extension, so list inside it still gets
    // .txt.
    QTest::newRow("dotted folder") << "v1.2/list"
                                   << "v1.2/list.txt";
}

void TestSaveList::extension() {
    QFETCH(QString, typed);
    QFETCH(QString, saved);
    // Made for every row so the dotted-folder case has its folder; the other rows only need it to
    // succeed.
    QVERIFY(QDir(m_dir->path()).mkpath("v1.2"));
    QCOMPARE(m_dialog->SaveChosenFile(m_dir->filePath(typed)), App::SaveOutcome::Saved);
    QVERIFY(QFile::exists(m_dir->filePath(saved)));
    QCOMPARE(m_opened, QStringList{m_dir->filePath(saved)});
}

// The old file holds 4096 bytes of x; after the save, it holds only the 16 new bytes, so the file
// is replaced rather than written over its start.
void TestSaveList::replacesAnExistingFile() {
    const QString path = m_dir->filePath("list.txt");
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write(QByteArray(4096, 'x'));
    old.close();
    m_dialog->AppendRow("1.2.3.4", "8080", "0");
    // Seen() lists what the watcher caught while it lived; here it must stay empty, so replacing
    // asks nothing.
    AppTest::ModalWatcher watcher;
    QCOMPARE(m_dialog->SaveChosenFile(path), App::SaveOutcome::Saved);
    QCOMPARE(ReadAll(path), QByteArray("1.2.3.4:8080\r\n\r\n"));
    QVERIFY(watcher.Seen().isEmpty());
}

void TestSaveList::unwritablePathWarns() {
    m_dialog->AppendRow("1.2.3.4", "8080", "0");
    AppTest::ModalWatcher watcher;
    // The parent folder is never created, so the file cannot be written: the outcome is Failed,
    // one warning titled Save File Failed appears, and nothing is opened.
    QCOMPARE(m_dialog->SaveChosenFile(m_dir->filePath("missing-folder/list.txt")), App::SaveOutcome::Failed);
    QCOMPARE(watcher.Seen(), QStringList{"Save File Failed"});
    QVERIFY(m_opened.isEmpty());
}

void TestSaveList::startFolder_data() {
    // Names under the test's own folder: "." is that folder (writable), "gone" does not exist,
    // "file" is a file. An unwritable existing folder cannot be made for root, who writes
    // anywhere, so a missing folder stands for it.
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("documents");
    QTest::addColumn<QString>("expected");  // which of the three folders the dialog starts in
    // The rows check this order: the program folder when it is a writable folder, else documents,
    // else home.
    QTest::newRow("writable program folder") << "."
                                             << "."
                                             << "program";
    QTest::newRow("missing program folder") << "gone"
                                            << "."
                                            << "documents";
    // A regular file under that name is passed over just as a missing folder is.
    QTest::newRow("file, not a folder") << "file"
                                        << "."
                                        << "documents";
    // Home is returned even though its folder was never created, so it is the last fallback and is
    // taken without a check.
    QTest::newRow("no documents folder either") << "gone"
                                                << "gone"
                                                << "home";
}

void TestSaveList::startFolder() {
    QFETCH(QString, program);
    QFETCH(QString, documents);
    QFETCH(QString, expected);
    // Creates the empty regular file named file that the file-not-a-folder row points at.
    QVERIFY(QFile(m_dir->filePath("file")).open(QIODevice::WriteOnly));
    // Keys match the words in the expected column, so the expected folder is looked up by that
    // word.
    const QMap<QString, QString> folders{{"program", m_dir->filePath(program)},
                                         {"documents", m_dir->filePath(documents)},
                                         {"home", m_dir->filePath("home")}};
    QCOMPARE(App::SaveStartFolder(folders["program"], folders["documents"], folders["home"]), folders[expected]);
}

// Generates main, which creates the application object the dialog needs and runs each private slot
// in turn.
QTEST_MAIN(TestSaveList)
#include "save_list_test.moc"
