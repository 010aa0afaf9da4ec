// The main window without a harvest: its layout and how it follows resizing, the focus order,
// Enter and Esc, the window menu, the link buttons, tasks posted from other threads, and the
// program's arguments.
#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QSettings>
#include <QSizeGrip>
#include <QStandardPaths>
#include <QTest>

#include <atomic>
#include <thread>

#include "app/anchor_layout.h"
#include "app/dialog_template.h"
#include "app/harvest_app.h"
#include "app/harvest_dlg.h"
#include "controls/about_box.h"
#include "controls/dialog_units.h"
#include "controls/link_label.h"
#include "controls/result_list_ctrl.h"
#include "modal_watcher.h"
#include "setup/options.h"
#include "setup/version.h"

using App::CHarvestDlg;

// Registers App::Anchors with Qt's metatype system so that QTest::addColumn and QFETCH can carry
// it as a column in anchoredGeometry's data rows.
Q_DECLARE_METATYPE(App::Anchors)

namespace {

// Gives each of the four site links its own test URL, so a test can tell from the recorded string
// which link a button or the About box used.
Engine::EngineOptions TestOptions() {
    Engine::EngineOptions options;
    options.sites.seoToolUrl = "http://www.harvora.test/seo/";
    options.sites.updateUrl = "http://www.harvora.test/new/";
    options.sites.feedbackUrl = "http://www.harvora.test/support/";
    options.sites.aboutUrl = "http://www.harvora.test/about/";
    return options;
}

// A window that records what it would open instead of opening it.
struct Window {
    Window() : dialog(TestOptions(), "no-such-exclusion-file.txt") {
        // The lambda captures this, so each opened URL is appended to this object's list instead
        // of being opened; a Window must therefore stay where it was built and never be copied or
        // moved.
        dialog.SetOpener([this](const QUrl& url) { opened.append(url.toString()); });
    }
    CHarvestDlg dialog;
    QStringList opened;
};

}  // namespace

class TestHarvestDlg : public QObject {
    Q_OBJECT

private slots:
    void anchoredGeometry_data();
    void anchoredGeometry();
    void templateSizeIsTheMinimum();
    void resizingMovesOnlyAnchoredControls_data();
    void resizingMovesOnlyAnchoredControls();
    void focusFollowsTheTemplateOrder();
    void enterPressesOnlySomeButtons_data();
    void enterPressesOnlySomeButtons();
    void escapeClosesTheWindow();
    void windowMenuEndsWithAbout();
    void windowMenuOpensOnBannerAndBackground_data();
    void windowMenuOpensOnBannerAndBackground();
    void headerClicksSortWhenIdle();
    void postedTasksRunOnTheWindowThread();
    void postedTasksDieWithTheWindow();
    void arguments_data();
    void arguments();
    void helpAndVersionComeFromTheSharedTable();
    void settingsLiveInTheUsersConfigFolder();
};

// Every row starts from the rect (10,20,100,50); as the rows show, the four anchor values scale
// the delta for the left, top, right and bottom edges, e.g. {1,0,1,0} with 50 wide moves both side
// edges, x 10→60, width kept at 100.
void TestHarvestDlg::anchoredGeometry_data() {
    QTest::addColumn<App::Anchors>("anchors");
    QTest::addColumn<QSize>("delta");
    QTest::addColumn<QRect>("expected");
    QTest::newRow("unanchored stays") << App::Anchors{} << QSize(50, 40) << QRect(10, 20, 100, 50);
    QTest::newRow("right edge widens") << App::Anchors{0, 0, 1, 0} << QSize(50, 40) << QRect(10, 20, 150, 50);
    QTest::newRow("both edges grow") << App::Anchors{0, 0, 1, 1} << QSize(50, 40) << QRect(10, 20, 150, 90);
    QTest::newRow("moves right") << App::Anchors{1, 0, 1, 0} << QSize(50, 40) << QRect(60, 20, 100, 50);
    QTest::newRow("moves down") << App::Anchors{0, 1, 0, 1} << QSize(50, 40) << QRect(10, 60, 100, 50);
    QTest::newRow("shrinks") << App::Anchors{0, 0, 1, 1} << QSize(-30, -20) << QRect(10, 20, 70, 30);
    // Width and height stop at zero: 100-300 would give -200 and 50-200 would give -150, but the
    // result is 0 by 0.
    QTest::newRow("never negative") << App::Anchors{0, 0, 1, 1} << QSize(-300, -200) << QRect(10, 20, 0, 0);
    // Half of the delta on both horizontal edges moves the rect without resizing it: 40×0.5 = 20,
    // so x goes from 10 to 30.
    QTest::newRow("half keeps centred") << App::Anchors{0.5, 0, 0.5, 0} << QSize(40, 0) << QRect(30, 20, 100, 50);
}

void TestHarvestDlg::anchoredGeometry() {
    QFETCH(App::Anchors, anchors);
    QFETCH(QSize, delta);
    QFETCH(QRect, expected);
    QCOMPARE(App::AnchoredGeometry(QRect(10, 20, 100, 50), anchors, delta), expected);
}

void TestHarvestDlg::templateSizeIsTheMinimum() {
    Window window;
    CHarvestDlg& dialog = window.dialog;
    const Controls::DialogUnits units(dialog.font());
    // The template size is kTemplateUnits converted from dialog units to pixels with the dialog's
    // font, the same conversion each control's rect goes through below.
    const QSize templateSize(units.X(App::kTemplateUnits.width()), units.Y(App::kTemplateUnits.height()));
    QCOMPARE(dialog.size(), templateSize);
    QCOMPARE(dialog.minimumSize(), templateSize);
    QCOMPARE(dialog.ResizeLayout().BaseSize(), templateSize);
    // A resize below the template size is refused, so the size stays equal to the template.
    dialog.resize(templateSize - QSize(100, 100));
    QCOMPARE(dialog.size(), templateSize);

    for (const App::ControlTemplate& item : App::DialogTemplate()) {
        const QRect& du = item.units;
        // Before any resize, every control sits exactly at its template rect converted to pixels.
        QCOMPARE(dialog.Control(item.id)->geometry(), units.ToPixels(du.x(), du.y(), du.width(), du.height()));
    }
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Harvora Enterprise Edition"));
    // isVisibleTo(&dialog) asks whether Exit would be visible within the dialog, which works even
    // though the dialog is never shown here.
    QVERIFY(!dialog.Control(App::IdExit)->isVisibleTo(&dialog));
}

void TestHarvestDlg::resizingMovesOnlyAnchoredControls_data() {
    QTest::addColumn<QSize>("grow");
    QTest::newRow("wider") << QSize(240, 0);
    QTest::newRow("taller") << QSize(0, 170);
    QTest::newRow("both") << QSize(130, 90);
}

void TestHarvestDlg::resizingMovesOnlyAnchoredControls() {
    QFETCH(QSize, grow);
    Window window;
    CHarvestDlg& dialog = window.dialog;
    std::map<int, QRect> before;
    for (const App::ControlTemplate& item : App::DialogTemplate()) {
        // Geometries are captured before show, so the comparison below starts from the unresized
        // template layout.
        before[item.id] = dialog.Control(item.id)->geometry();
    }

    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.resize(dialog.size() + grow);
    // Polls until the list has widened by grow.width(), because the resize of a shown top-level
    // window may reach the controls only through the event loop.
    QTRY_COMPARE(dialog.Control(App::IdResultList)->width(), before[App::IdResultList].width() + grow.width());
    // The banner and the bar widen with the window; the list grows both ways; nothing moves.
    const std::map<int, QSize> growth{
        {App::IdBanner, {grow.width(), 0}}, {App::IdProgress, {grow.width(), 0}}, {App::IdResultList, grow}};
    for (const auto& [id, rect] : before) {
        const auto found = growth.find(id);
        // Controls absent from growth must keep their rect exactly; with grow (130,90), the list
        // gains 130 by 90 while the banner and the bar gain only 130 in width.
        const QSize extra = found == growth.end() ? QSize(0, 0) : found->second;
        QCOMPARE(dialog.Control(id)->geometry(), QRect(rect.topLeft(), rect.size() + extra));
    }
    const QWidget* grip = dialog.ResizeLayout().SizeGrip();
    // The size grip has to follow the window's bottom-right corner to its new place.
    QCOMPARE(grip->geometry().bottomRight(), dialog.rect().bottomRight());
}

void TestHarvestDlg::focusFollowsTheTemplateOrder() {
    Window window;
    CHarvestDlg& dialog = window.dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    dialog.Control(App::IdFind)->setFocus();
    QList<int> order;
    // Twelve Tab presses go through the nine-stop cycle once and then wrap to its first three,
    // which proves that focus loops back to Find.
    for (int step = 0; step < 12; ++step) {
        const QWidget* focus = QApplication::focusWidget();
        // Stays 0 when focus is on a widget that is not in the template, so a stray focus stop
        // would show up as 0 in order.
        int id = 0;
        for (const App::ControlTemplate& item : App::DialogTemplate()) {
            if (dialog.Control(item.id) == focus) {
                id = item.id;
            }
        }
        order.append(id);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    using namespace App;
    const QList<int> cycle{IdFind,        IdSave,           IdUpdate,     IdFeedback, IdSeoTool, IdAbout,
                           IdProxyNumber, IdAllProxyNumber, IdResultList, IdFind,     IdSave,    IdUpdate};
    QCOMPARE(order, cycle);
}

void TestHarvestDlg::enterPressesOnlySomeButtons_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<QStringList>("opened");
    // In each row, Enter on SEO Tool and Update opens that button's link, while Feedback, the list
    // and the counter open nothing; in every row the window stays open.
    QTest::newRow("SEO Tool") << int(App::IdSeoTool) << QStringList{"http://www.harvora.test/seo/"};
    QTest::newRow("Update") << int(App::IdUpdate) << QStringList{"http://www.harvora.test/new/"};
    QTest::newRow("Feedback") << int(App::IdFeedback) << QStringList{};
    QTest::newRow("result list") << int(App::IdResultList) << QStringList{};
    QTest::newRow("counter") << int(App::IdProxyNumber) << QStringList{};
}

void TestHarvestDlg::enterPressesOnlySomeButtons() {
    QFETCH(int, id);
    QFETCH(QStringList, opened);
    Window window;
    window.dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&window.dialog));
    QWidget* control = window.dialog.Control(id);
    control->setFocus();
    QTest::keyClick(control, Qt::Key_Return);
    QTest::keyClick(control, Qt::Key_Enter);
    // Both Return and Enter are sent, so a button that reacts opens its URL twice; the Update row,
    // for example, expects the update URL listed two times.
    QStringList twice = opened + opened;
    QCOMPARE(window.opened, twice);
    QVERIFY(window.dialog.isVisible());
}

void TestHarvestDlg::escapeClosesTheWindow() {
    Window window;
    window.dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&window.dialog));
    window.dialog.Control(App::IdResultList)->setFocus();
    // Esc arrives while the result list has focus, and the window must still close, with Rejected
    // as its result.
    QTest::keyClick(window.dialog.Control(App::IdResultList), Qt::Key_Escape);
    QVERIFY(!window.dialog.isVisible());
    QCOMPARE(window.dialog.result(), int(QDialog::Rejected));
}

void TestHarvestDlg::windowMenuEndsWithAbout() {
    Window window;
    const QList<QAction*> actions = window.dialog.WindowMenu()->actions();
    // At least two actions are needed before the separator in front of the last one can be
    // checked.
    QVERIFY(actions.size() >= 2);
    QCOMPARE(actions.last()->text(), QStringLiteral("&About Harvora Enterprise Edition..."));
    QVERIFY(actions[actions.size() - 2]->isSeparator());

    QString aboutUrl;
    // The watcher accepts each modal box it finds; for the About box it first reads the link's
    // URL.
    AppTest::ModalWatcher watcher([&aboutUrl](QWidget* box) {
        if (auto* about = qobject_cast<Controls::CAboutBox*>(box)) {
            aboutUrl = about->Link()->Url();
        }
    });
    actions.last()->trigger();
    // Checked right after trigger returns, so the About box must have been shown and accepted
    // during the call.
    QCOMPARE(watcher.Seen(), QStringList{"Controls::CAboutBox"});
    QCOMPARE(aboutUrl, QStringLiteral("http://www.harvora.test/about/"));

    // The About button opens the same box.
    static_cast<QAbstractButton*>(window.dialog.Control(App::IdAbout))->click();
    // A second entry in Seen shows that clicking the About button opened a box too.
    QCOMPARE(watcher.Seen().size(), 2);
}

void TestHarvestDlg::windowMenuOpensOnBannerAndBackground_data() {
    QTest::addColumn<int>("id");  // 0: the window's background
    QTest::addColumn<bool>("shown");
    QTest::newRow("banner") << int(App::IdBanner) << true;
    QTest::newRow("background") << 0 << true;
    QTest::newRow("Find") << int(App::IdFind) << false;
    QTest::newRow("progress bar") << int(App::IdProgress) << false;
}

void TestHarvestDlg::windowMenuOpensOnBannerAndBackground() {
    QFETCH(int, id);
    QFETCH(bool, shown);
    Window window;
    window.dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window.dialog));
    // The background right of the list, below the progress bar.
    const Controls::DialogUnits units(window.dialog.font());
    // An id of 0 targets the dialog itself; its point (375,150) is given in dialog units and
    // converted with the dialog's font.
    QWidget* target = id ? window.dialog.Control(id) : &window.dialog;
    const QPoint at = id ? target->rect().center() : QPoint(units.X(375), units.Y(150));
    // A mouse-reason context-menu event is sent straight to the target, with the global position
    // mapped from it, so no real right click is needed.
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
    QApplication::sendEvent(target, &event);
    QCOMPARE(window.dialog.WindowMenu()->isVisible(), shown);
    // Hidden again so that a popup left open does not outlast the window.
    window.dialog.WindowMenu()->hide();
}

void TestHarvestDlg::headerClicksSortWhenIdle() {
    Window window;
    Controls::CResultListCtrl& list = window.dialog.ResultList();
    window.dialog.AppendRow("10.1.1.1", "80", "0");
    window.dialog.AppendRow("9.1.1.1", "3128", "1");
    // Emitting sectionClicked directly stands in for a click on header section 0 while no harvest
    // is running.
    emit list.header()->sectionClicked(0);
    QCOMPARE(list.SortedColumn(), 0);
    QCOMPARE(list.CellText(0, 0), std::string("9.1.1.1"));
}

void TestHarvestDlg::postedTasksRunOnTheWindowThread() {
    Window window;
    std::atomic<bool> ran{false};
    std::thread::id ranOn;
    std::thread poster([&] {
        window.dialog.PostToUi([&] {
            ranOn = std::this_thread::get_id();
            ran = true;
        });
    });
    poster.join();
    // After join, the task has only been queued: it runs when this thread's event loop turns,
    // which QTRY_VERIFY drives.
    QVERIFY(!ran);
    QTRY_VERIFY(ran.load());
    // The task must have run on the test's main thread, where the dialog lives, and not on the
    // poster thread.
    QCOMPARE(ranOn, std::this_thread::get_id());
}

void TestHarvestDlg::postedTasksDieWithTheWindow() {
    auto window = std::make_unique<Window>();
    bool ran = false;
    std::thread([&] { window->dialog.PostToUi([&ran] { ran = true; }); }).join();
    // Destroying the window while a task is still queued has to drop the task; the 50 ms wait
    // processes pending events, and ran stays false.
    window.reset();
    QTest::qWait(50);
    QVERIFY(!ran);
}

void TestHarvestDlg::arguments_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("demo");
    QTest::addColumn<QString>("sites");
    QTest::addColumn<QString>("exclude");
    QTest::addColumn<QString>("proxy");
    QTest::newRow("none") << QStringList{"harvora"} << true << false << ""
                          << ""
                          << "";
    QTest::newRow("demo") << QStringList{"harvora", "--demo"} << true << true << ""
                          << ""
                          << "";
    // Shows both value forms: "--sites s.toml" with a separate value and "--exclude=x.txt" joined
    // by '='.
    QTest::newRow("files and proxy") << QStringList{"harvora",         "--sites", "s.toml",
                                                    "--exclude=x.txt", "--proxy", "http://127.0.0.1:9"}
                                     << true << false << "s.toml"
                                     << "x.txt"
                                     << "http://127.0.0.1:9";
    QTest::newRow("unknown option") << QStringList{"harvora", "--bogus"} << false << false << ""
                                    << ""
                                    << "";
    QTest::newRow("missing value") << QStringList{"harvora", "--sites"} << false << false << ""
                                   << ""
                                   << "";
    QTest::newRow("stray argument") << QStringList{"harvora", "find"} << false << false << ""
                                    << ""
                                    << "";
    QTest::newRow("--db with --no-db") << QStringList{"harvora", "--db", "p.sqlite", "--no-db"} << false << false << ""
                                       << ""
                                       << "";
}

void TestHarvestDlg::arguments() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, valid);
    QFETCH(bool, demo);
    QFETCH(QString, sites);
    QFETCH(QString, exclude);
    QFETCH(QString, proxy);
    const App::ParsedArguments parsed = App::ParseArguments(arguments);
    QCOMPARE(!parsed.error.has_value(), valid);
    // None of these rows asks for help or version, so none produces a message, whether parsing
    // succeeds or fails.
    QVERIFY(!parsed.message);
    if (!valid) {
        return;
    }
    QCOMPARE(parsed.request.demo, demo);
    // A file that is not given comes back as an empty optional; value_or("") turns it into "",
    // which the rows without files expect.
    QCOMPARE(QString::fromStdString(parsed.request.sitesFile.value_or("").string()), sites);
    QCOMPARE(QString::fromStdString(parsed.request.exclusionFile.value_or("").string()), exclude);
    QCOMPARE(QString::fromStdString(parsed.request.proxy), proxy);
}

// The window lists the command line's option table word for word, and the project's version.
void TestHarvestDlg::helpAndVersionComeFromTheSharedTable() {
    const App::ParsedArguments help = App::ParseArguments({"harvora", "--help"});
    QVERIFY(help.message);
    QVERIFY2(help.message->startsWith(QStringLiteral("Usage: harvora [options]\n")), qPrintable(*help.message));
    // simplified() collapses line breaks and runs of spaces into single spaces, so each option's
    // help text is found even where the usage wraps or pads it.
    const QString oneLine = help.message->simplified();
    // Both option tables are checked, so an option added to either one must also appear in the
    // help.
    for (const auto table : {Setup::HarvestOptions(), Setup::PoolOptions()}) {
        for (const Setup::OptionDef& option : table) {
            const QString text = QString::fromStdString(Setup::HelpText(option));
            QVERIFY2(oneLine.contains(text), qPrintable(text));
            // The name is built from its data and size, so it needs no terminating null.
            QVERIFY(oneLine.contains(QStringLiteral("--") + QString::fromUtf8(option.name.data(), option.name.size())));
        }
    }
    // The "(see Files ...)" of the option helps points at the lookup order below them.
    QVERIFY(help.message->contains(QString::fromUtf8(Setup::FilesHelp.data(), Setup::FilesHelp.size())));
    const App::ParsedArguments version = App::ParseArguments({"harvora", "--version"});
    // The version message is exactly "harvora " followed by Setup::Version.
    QCOMPARE(version.message.value_or(QString()),
             QStringLiteral("harvora ") + QString::fromUtf8(Setup::Version.data(), Setup::Version.size()));
}

// Column widths and any other setting: ~/.config/harvora/harvora.conf (or under $XDG_CONFIG_HOME),
// while windows keep the title "Harvora".
void TestHarvestDlg::settingsLiveInTheUsersConfigFolder() {
    // The default QSettings constructor takes the names set on the application, so
    // NameTheApplication has to run first.
    App::NameTheApplication();
    QCOMPARE(QSettings().fileName(), QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                                         QStringLiteral("/harvora/harvora.conf"));
    // The display name keeps the capital, while the settings folder and file stay lower case.
    QCOMPARE(QGuiApplication::applicationDisplayName(), QStringLiteral("Harvora"));
}

// Creates the application object that the widget tests need and runs each private slot, feeding it
// the rows from its _data slot.
QTEST_MAIN(TestHarvestDlg)
#include "harvest_dlg_test.moc"
