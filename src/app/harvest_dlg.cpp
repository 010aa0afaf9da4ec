// The main window: controls from the dialog template, the harvest's buttons and timers, Save,
// the links, the About box and the window's menu.
#include "app/harvest_dlg.h"

#include <QContextMenuEvent>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QSettings>
#include <QStandardPaths>

#include <cstdio>
#include <fstream>

#include "app/anchor_layout.h"
#include "app/check_runner.h"
#include "app/sources_dialog.h"
#include "check/result_writer.h"
#include "controls/about_box.h"
#include "controls/dialog_units.h"
#include "controls/icons.h"
#include "controls/image_button.h"
#include "controls/percent_progress_ctrl.h"
#include "controls/result_list_ctrl.h"
#include "controls/rich_tooltip_ctrl.h"
#include "setup/pool_items.h"
#include "store/program_dir.h"

namespace App {
namespace {

using Controls::IconId;

// Tips appear 100 ms after the pointer rests on a control and stay up to about 33 seconds.
constexpr int kTipDelayMs = 100;
constexpr int kTipShowMs = 32767;

// Pairs a button id with the icon SetUpButtons loads into it.
struct ButtonIcon {
    int id;
    IconId icon;
};

// In the order the buttons are set up.
constexpr std::array<ButtonIcon, 7> kButtonIcons{{
    {IdFind, IconId::Find},
    {IdSave, IconId::Save},
    {IdSeoTool, IconId::SeoTool},
    {IdExit, IconId::Exit},
    {IdUpdate, IconId::Update},
    {IdFeedback, IconId::Feedback},
    {IdAbout, IconId::About},
}};

// A non-key-press event returns false before the cast, so the static_cast only ever sees a
// QKeyEvent; both Return and the keypad Enter count.
bool IsEnterKey(const QEvent* event) {
    if (event->type() != QEvent::KeyPress) {
        return false;
    }
    const int key = static_cast<const QKeyEvent*>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

// The length comes from the string, so embedded null bytes are kept instead of ending the text.
QString Utf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

CHarvestDlg::CHarvestDlg(Engine::EngineOptions options, std::filesystem::path exclusionFile, QWidget* parent)
    : QDialog(parent),
      m_open([](const QUrl& url) { QDesktopServices::openUrl(url); }),
      m_engine(std::make_unique<Engine::HarvestEngine>(*this, std::move(options))) {
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle(QString::fromLatin1(kWindowTitle));
    setWindowIcon(Controls::LoadIcon(IconId::Window));
    setFont(Controls::DialogUnits::DialogFont(QString::fromLatin1(kDialogFontFamily), kDialogFontPoints));

    // Units are measured in the font set just above, so the font must be set before the resize and
    // before CreateControls.
    const Controls::DialogUnits units(font());
    // The template's 395 by 280 units become pixels here; the layout's Init then takes this size
    // as both base and minimum.
    resize(units.X(kTemplateUnits.width()), units.Y(kTemplateUnits.height()));
    CreateControls();

    // Parented to the dialog as a QObject, so it is deleted with the window.
    m_layout = new CResizeLayout(this);
    m_layout->Init();
    // Set after Init, so each control's template geometry is its base: the banner and progress bar
    // stretch to the right, the result list right and down, and every other control keeps its
    // place.
    m_layout->SetAnchor(Control(IdBanner), {0, 0, 1, 0});
    m_layout->SetAnchor(Control(IdProgress), {0, 0, 1, 0});
    m_layout->SetAnchor(Control(IdResultList), {0, 0, 1, 1});

    SetUpButtons();
    m_list->DefineColumns(QString::fromLatin1(kColumnSpec));
    m_list->RestoreColumnWidths(QSettings());
    // The list learns through this callback, at the moment it asks, whether a harvest is running.
    m_list->SetHarvestRunningCheck([this] { return m_engine->HarvestRunning(); });
    SetUpTips();
    BuildWindowMenu();
    BuildListMenu();

    // Timer id is index plus one, the same mapping Timer and TimerActive use; each timeout passes
    // its id to the engine.
    for (std::size_t i = 0; i < m_timers.size(); ++i) {
        const int id = static_cast<int>(i) + 1;
        connect(&m_timers[i], &QTimer::timeout, this, [this, id] { m_engine->OnTimer(id); });
    }
    // Started last, once controls and timers exist.
    m_exclusionsLoaded = m_engine->StartExclusionLoader(std::move(exclusionFile));
}

CHarvestDlg::~CHarvestDlg() {
    m_check.reset();  // stops the check thread before anything it posts to is gone
    m_pool.reset();   // records what is still waiting: closing the window loses no harvest
}

int CHarvestDlg::Exec() {
    // Maximised before exec, so the window opens maximised; exec blocks until accept or reject.
    setWindowState(windowState() | Qt::WindowMaximized);
    return exec();
}

void CHarvestDlg::CreateControls() {
    const Controls::DialogUnits units(font());
    // Controls are created in template order, which Qt also uses as the default tab order.
    for (const ControlTemplate& item : DialogTemplate()) {
        QWidget* control = CreateControl(item);
        control->setGeometry(units.ToPixels(item.units.x(), item.units.y(), item.units.width(), item.units.height()));
        // Every control's events pass through this window's eventFilter, where Enter is sorted
        // out.
        control->installEventFilter(this);
        // Control looks ids up here, and eventFilter walks the map to learn which control got a
        // key.
        m_controls.emplace(item.id, control);
    }
}

QWidget* CHarvestDlg::CreateControl(const ControlTemplate& item) {
    switch (item.kind) {
        case ControlKind::Banner: {
            auto* banner = new QLabel(this);
            banner->setAlignment(Qt::AlignCenter);
            banner->setPixmap(Controls::RenderImage(Controls::IconResource(IconId::Banner)));
            return banner;
        }
        case ControlKind::ImageButton:
            return new Controls::CRoundImageButton(QString::fromLatin1(item.text), this);
        case ControlKind::NumberEdit: {
            auto* edit = new QLineEdit(QStringLiteral("0"), this);
            edit->setReadOnly(true);
            edit->setAlignment(Qt::AlignCenter);
            (item.id == IdProxyNumber ? m_proxyNumber : m_allProxyNumber) = edit;
            return edit;
        }
        case ControlKind::ProgressBar:
            m_progress = new Controls::CPercentProgressCtrl(this);
            m_progress->SetBorder(true);  // framed like the counters beside it
            return m_progress;
        case ControlKind::ResultList:
            m_list = new Controls::CResultListCtrl(this, item.id);
            return m_list;
    }
    return nullptr;
}

void CHarvestDlg::SetUpButtons() {
    // Hover colour taken from the palette's tooltip background, so the buttons follow the theme.
    const QColor hoverBack = palette().color(QPalette::ToolTipBase);
    for (const ButtonIcon& entry : kButtonIcons) {
        // The cast holds because every id in kButtonIcons is an ImageButton in the template.
        auto* button = static_cast<Controls::CRoundImageButton*>(Control(entry.id));
        button->SetStateColour(Controls::CImageButton::HoverBack, hoverBack, true);
        button->SetFlatLook(true, true);
        button->SetRoundedCorners(true, false);
        button->LoadIcons(Controls::IconResource(entry.icon));
    }
    // Exit is the hidden default button; its click accepts the dialog, and Enter reaches it only
    // through the controls EnterPresses lists.
    auto* exitButton = static_cast<QPushButton*>(Control(IdExit));
    exitButton->setDefault(true);
    exitButton->hide();
    connect(exitButton, &QPushButton::clicked, this, &QDialog::accept);

    // Connects a button's clicked signal with this window as context, so the connection ends with
    // the window.
    auto clicked = [this](int id, auto handler) {
        connect(static_cast<QPushButton*>(Control(id)), &QPushButton::clicked, this, handler);
    };
    clicked(IdFind, [this] { OnFind(); });
    clicked(IdSave, [this] { SaveList(); });
    // Addresses are read from the engine at click time; an empty one opens nothing.
    clicked(IdSeoTool, [this] { OpenAddress(m_engine->Sites().seoToolUrl); });
    clicked(IdUpdate, [this] { OpenAddress(m_engine->Sites().updateUrl); });
    clicked(IdFeedback, [this] { OpenAddress(m_engine->Sites().feedbackUrl); });
    clicked(IdAbout, [this] { OnAbout(); });
}

void CHarvestDlg::SetUpTips() {
    m_tips = new Controls::CRichToolTipCtrl(this);
    m_tips->SetInitialDelay(kTipDelayMs);
    m_tips->SetAutoPopDelay(kTipShowMs);
    m_tips->Activate(true);
    for (const ControlTemplate& item : DialogTemplate()) {
        // Controls whose tip text is empty are not registered with the tooltip control.
        if (const QString tip = QString::fromLatin1(TipText(item.id)); !tip.isEmpty()) {
            m_tips->AddTool(Control(item.id), tip);
        }
    }
}

void CHarvestDlg::BuildWindowMenu() {
    // The window manager owns the title bar's menu, so the About entry lives in a menu of the
    // window's own, opened on the banner or the background, beside the usual window commands.
    m_windowMenu = new QMenu(this);
    // Action order is fixed: aboutToShow below reads Restore as entry 0 and Maximize as entry 2,
    // so adding an action before them shifts those indexes.
    m_windowMenu->addAction(tr("&Restore"), this, [this] { showNormal(); });
    m_windowMenu->addAction(tr("Mi&nimize"), this, [this] { showMinimized(); });
    m_windowMenu->addAction(tr("Ma&ximize"), this, [this] { showMaximized(); });
    m_windowMenu->addSeparator();
    m_windowMenu->addAction(tr("&Close"), this, [this] { reject(); });
    m_windowMenu->addSeparator();
    m_windowMenu->addAction(tr("&Sources\u2026"), this, [this] { OnSources(); });
    m_windowMenu->addSeparator();
    m_windowMenu->addAction(QString::fromLatin1(kAboutEntryText), this, [this] { OnAbout(); });
    connect(m_windowMenu, &QMenu::aboutToShow, this, [this] {
        const QList<QAction*> actions = m_windowMenu->actions();
        const bool maximised = isMaximized();
        // A normal window gets Restore off and Maximize on; a maximised one Restore on and
        // Maximize off; a minimised one both on.
        actions[0]->setEnabled(maximised || isMinimized());
        actions[2]->setEnabled(!maximised);
    });
}

// Null for an id not in the template; callers here pass only template ids.
QWidget* CHarvestDlg::Control(int id) const {
    const auto found = m_controls.find(id);
    return found == m_controls.end() ? nullptr : found->second;
}

// Ids outside 1..4 read as inactive instead of indexing past the array.
bool CHarvestDlg::TimerActive(int id) const {
    return id >= 1 && id <= 4 && m_timers[id - 1].isActive();
}

// Null for an id outside 1..4, so ArmTimer and KillTimer ignore such ids.
QTimer* CHarvestDlg::Timer(int id) {
    return id >= 1 && id <= 4 ? &m_timers[id - 1] : nullptr;
}

void CHarvestDlg::OnFind() {
    // Counted before the engine starts, so ShowFirstSeen can tell a result of an earlier Find from
    // the current one.
    ++m_harvestNumber;
    m_engine->OnFind();
}

// After the list's own columns and any check columns: a local date and time that sorts as text.
constexpr const char* kFirstSeenColumnSpec = "First seen,150";
// After the first-seen time of a proxy that no earlier harvest listed.
constexpr const char* kNewMark = " new";

void CHarvestDlg::UsePool(std::filesystem::path file) {
    // The column is added once and its index remembered; a later UsePool only replaces the
    // recorder.
    if (m_firstSeenColumn < 0) {
        m_firstSeenColumn = m_list->model()->columnCount();
        m_list->AddColumns(QString::fromLatin1(kFirstSeenColumnSpec));
    }
    // The old recorder goes first, so it records what it still holds before the new one is made.
    m_pool.reset();
    m_pool = std::make_unique<PoolRecorder>(
        std::move(file),
        [this](HarvestRecorded recorded) {
            // Recorder callbacks reach the list only through PostToUi, which runs them on the
            // window's thread.
            PostToUi([this, recorded = std::move(recorded)] { ShowFirstSeen(recorded); });
        },
        [this](std::string message) { PostToUi([this, message = Utf8(message)] { ShowPoolMessage(message); }); });
}

void CHarvestDlg::ShowFirstSeen(const HarvestRecorded& recorded) {
    if (recorded.harvest != m_harvestNumber) {
        return;  // a later Find has emptied the list since
    }
    // A harvest's proxies share a few first-seen times: each is formatted once.
    std::unordered_map<Pool::UnixTime, std::string> times;
    std::vector<std::pair<std::uint32_t, std::string>> cells;
    cells.reserve(static_cast<std::size_t>(m_list->RowCount()));
    for (int row = 0; row < m_list->RowCount(); ++row) {
        // The pool key is built from the host and port cells as host:port; a row that PoolAddress
        // rejects or the recorder did not see is left out of cells.
        const auto address = Setup::PoolAddress(m_list->CellText(row, 0) + ":" + m_list->CellText(row, 1));
        const auto seen = address ? recorded.seen.find(*address) : recorded.seen.end();
        if (seen == recorded.seen.end()) {
            continue;
        }
        // try_emplace adds an empty string only for a time not yet met; that string is formatted
        // once, and later rows with the same first-seen time reuse it.
        auto [time, added] = times.try_emplace(seen->second.firstSeen);
        if (added) {
            time->second = QDateTime::fromSecsSinceEpoch(seen->second.firstSeen)
                               .toString(QStringLiteral("yyyy-MM-dd HH:mm"))
                               .toStdString();
        }
        // Cells are keyed by stored index, not visible row, so a sorted view gets the right cells;
        // a proxy no earlier harvest listed gets " new" after its time.
        cells.emplace_back(m_list->StoredIndex(row), seen->second.isNew ? time->second + kNewMark : time->second);
    }
    m_list->SetStoredColumn(m_firstSeenColumn, cells);
}

void CHarvestDlg::ShowPoolMessage(const QString& message) {
    // Every message also goes to stderr, and m_poolMessage keeps the latest text.
    std::fprintf(stderr, "harvora: %s\n", message.toLocal8Bit().constData());
    m_poolMessage = message;
    // One box beside the window, not in its way: a later message replaces the text of one still open.
    if (m_poolMessageBox == nullptr) {
        m_poolMessageBox = new QMessageBox(QMessageBox::Warning, QGuiApplication::applicationDisplayName(), message,
                                           QMessageBox::Ok, this);
        // Non-modal, so the window stays usable, and deleted when closed.
        m_poolMessageBox->setModal(false);
        m_poolMessageBox->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_poolMessageBox->setText(message);
    m_poolMessageBox->show();
}

void CHarvestDlg::OnSources() {
    // One dialog beside the window, kept while the window lives, so it can follow a harvest.
    if (m_sources == nullptr) {
        // Built once on the engine's pages; each later open refreshes the same dialog.
        m_sources = new App::CSourcesDialog(m_engine->State().Pages(), this);
    }
    m_sources->Refresh();
    m_sources->show();
    m_sources->raise();
    m_sources->activateWindow();
}

void CHarvestDlg::OnAbout() {
    // Modal box on the stack, given the engine's about address.
    Controls::CAboutBox about(Utf8(m_engine->Sites().aboutUrl), this);
    about.exec();
}

void CHarvestDlg::OpenAddress(const std::string& address) {
    // Nothing happens when no opener is set or the address is empty.
    if (m_open && !address.empty()) {
        m_open(QUrl(Utf8(address)));
    }
}

void CHarvestDlg::SaveList() {
    QFileDialog dialog(this);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    // SaveStartFolder picks among the program folder, the documents folder and the home folder.
    dialog.setDirectory(SaveStartFolder(QString::fromStdString(Store::ProgramDir().string()),
                                        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
                                        QDir::homePath()));
    dialog.setNameFilter(QString::fromLatin1(kSaveFilter));
    dialog.setDefaultSuffix(QStringLiteral("txt"));
    // Cancel or an empty selection ends without saving.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return;
    }
    if (const QString path = dialog.selectedFiles().constFirst(); !path.isEmpty()) {
        (void)SaveChosenFile(path);
    }
}

SaveOutcome CHarvestDlg::SaveChosenFile(const QString& path) {
    // Compared in lower case, so .CSV and .Json take the check-results path; any other name, with
    // or without a suffix, saves the plain list through WithTxtExtension.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QStringLiteral("csv") || suffix == QStringLiteral("json")) {
        if (!SaveCheckResults(path)) {
            QMessageBox::warning(this, QString(), QStringLiteral("Save File Failed"));
            return SaveOutcome::Failed;
        }
        // The saved file is opened with the same opener the links use.
        if (m_open) {
            m_open(QUrl::fromLocalFile(path));
        }
        return SaveOutcome::Saved;
    }
    // Only a Failed outcome shows the warning; other outcomes return without a box.
    const SaveOutcome outcome = WriteAndOpen(WithTxtExtension(path), ListRows(*m_list), m_open);
    if (outcome == SaveOutcome::Failed) {
        QMessageBox::warning(this, QString(), QStringLiteral("Save File Failed"));
    }
    return outcome;
}

// Check columns: titles and widths in the list's column specification.
constexpr const char* kCheckColumnSpec = "Status,90;Latency,60;Anonymity,90;Protocols,120;Country,60";
// Matches the five entries of kCheckColumnSpec: OnCheck fills this many columns and
// ShowCheckResult writes five cells.
constexpr int kCheckColumns = 5;
// Shown in the Latency column of a proxy that did not work: sorts after every number.
constexpr const char* kNoLatency = "\u2014";

void CHarvestDlg::BuildListMenu() {
    m_listMenu = new QMenu(this);
    // The result is discarded; aboutToShow disables the entry whenever OnCheck would refuse.
    QAction* check = m_listMenu->addAction(tr("&Check"), this, [this] { (void)OnCheck(); });
    connect(m_listMenu, &QMenu::aboutToShow, this, [this, check] {
        // The same three conditions as OnCheck's guard, read each time the menu opens.
        check->setEnabled(m_list->RowCount() > 0 && !CheckRunning() && !m_engine->HarvestRunning());
    });
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    // The position comes in viewport coordinates, so it is mapped through the viewport to the
    // screen.
    connect(m_list, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { m_listMenu->popup(m_list->viewport()->mapToGlobal(at)); });
}

bool CHarvestDlg::CheckRunning() const {
    // False with no runner; true until the runner marks itself finished.
    return m_check && m_check->Running();
}

bool CHarvestDlg::OnCheck() {
    if (m_list->RowCount() == 0 || CheckRunning() || m_engine->HarvestRunning()) {
        return false;
    }
    // Destroys the finished runner of an earlier check, joining its thread, before a new setup is
    // prepared.
    m_check.reset();
    auto setup = std::make_unique<Setup::CheckSetup>();
    if (const auto error = Setup::PrepareCheck(m_checkRequest, *setup)) {
        QMessageBox::warning(this, QString(), QString::fromStdString(*error));
        return false;
    }
    // Check columns are added once; later checks reuse them.
    if (m_firstCheckColumn < 0) {
        m_firstCheckColumn = m_list->model()->columnCount();
        m_list->AddColumns(QString::fromLatin1(kCheckColumnSpec));
    }
    // Both are cleared, so an earlier check's results no longer update rows or reach a saved file.
    m_checkRows.clear();
    m_checked.clear();
    Check::ProxyListReader reader;
    std::vector<std::pair<std::uint32_t, std::string>> checking, empty;
    for (int row = 0; row < m_list->RowCount(); ++row) {
        const std::string endpoint = m_list->CellText(row, 0) + ":" + m_list->CellText(row, 1);
        m_checkRows.emplace(endpoint, m_list->StoredIndex(row));
        // Each endpoint goes to the reader as one line; Finish turns the lines into targets.
        reader.Add(endpoint + "\n");
        checking.emplace_back(m_list->StoredIndex(row), "checking");
        empty.emplace_back(m_list->StoredIndex(row), "");
    }
    // Column by column: the view is told once per column, not once per row.
    m_list->SetStoredColumn(m_firstCheckColumn, checking);
    for (int column = m_firstCheckColumn + 1; column < m_firstCheckColumn + kCheckColumns; ++column) {
        m_list->SetStoredColumn(column, empty);
    }
    m_checkSetup = std::move(setup);
    m_check = std::make_unique<CheckRunner>(
        m_checkSetup->options, reader.Finish().targets,
        [this](Check::CheckResult result) {
            if (m_pool) {
                m_pool->RecordCheck(result);
            }
            PostToUi([this, result = std::move(result)] { ShowCheckResult(result); });
        },
        [this](Check::RunSummary summary) {
            // Only the error is carried to the UI thread; an empty error shows nothing.
            PostToUi([this, error = std::move(summary.error)] {
                if (!error.empty()) {
                    QMessageBox::warning(this, QString(), QString::fromStdString(error));
                }
            });
        });
    return true;
}

void CHarvestDlg::ShowCheckResult(const Check::CheckResult& result) {
    // A result whose endpoint is not in m_checkRows is dropped.
    const std::string endpoint = Check::Endpoint(result);
    const auto row = m_checkRows.find(endpoint);
    if (row == m_checkRows.end()) {
        return;
    }
    const double latency = Check::LatencyMs(result);
    // Latency rounded half up to whole milliseconds, so 12.5 shows 13; a negative latency shows
    // the dash.
    const std::string cells[] = {
        std::string(Check::OutcomeName(result.outcome)),
        latency >= 0 ? std::to_string(static_cast<long long>(latency + 0.5)) : std::string(kNoLatency),
        std::string(Check::AnonymityName(result.anonymity)),
        Check::ProtocolNames(result.protocols),
        result.country,
    };
    // Five cells written from the first check column on, by stored index.
    m_list->SetStoredCells(row->second, m_firstCheckColumn, cells);
    // SaveCheckResults looks results up here by the same host:port key.
    m_checked[endpoint] = result;
}

bool CHarvestDlg::SaveCheckResults(const QString& path) {
    std::vector<Check::CheckResult> results;
    results.reserve(static_cast<std::size_t>(m_list->RowCount()));
    // Rows in view order; a row with no entry in m_checked is saved as Skipped with detail "not
    // checked".
    for (int row = 0; row < m_list->RowCount(); ++row) {
        const std::string endpoint = m_list->CellText(row, 0) + ":" + m_list->CellText(row, 1);
        if (const auto found = m_checked.find(endpoint); found != m_checked.end()) {
            results.push_back(found->second);
            continue;
        }
        Check::CheckResult unchecked;
        unchecked.host = m_list->CellText(row, 0);
        // atoi gives 0 for a non-numeric port, and the cast keeps the low 16 bits, so 70000
        // becomes 4464.
        unchecked.port = static_cast<std::uint16_t>(std::atoi(m_list->CellText(row, 1).c_str()));
        unchecked.outcome = Check::Outcome::Skipped;
        unchecked.detail = "not checked";
        results.push_back(std::move(unchecked));
    }
    // Any suffix other than csv writes JSON; SaveChosenFile calls this only for csv or json.
    const auto format = QFileInfo(path).suffix().toLower() == QStringLiteral("csv") ? Check::OutputFormat::Csv
                                                                                    : Check::OutputFormat::Json;
    // encodeName gives the path in the file system's encoding; an existing file is truncated.
    std::ofstream out(QFile::encodeName(path).toStdString(), std::ios::binary | std::ios::trunc);
    // False when the file cannot be opened or WriteResults fails.
    return out && Check::WriteResults(out, format, results);
}

bool CHarvestDlg::eventFilter(QObject* watched, QEvent* event) {
    // Enter presses only the buttons that take it; anywhere else in the window it does nothing.
    if (IsEnterKey(event)) {
        // A key on an object that is not one of the controls falls through to QDialog.
        for (const auto& [id, control] : m_controls) {
            if (control == watched) {
                // Returning true swallows Enter; the controls EnterPresses lists let it through.
                return !EnterPresses(id);
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

void CHarvestDlg::contextMenuEvent(QContextMenuEvent* event) {
    const QWidget* under = childAt(event->pos());
    // The window menu opens only on the background or the banner; a right-click on any other child
    // is ignored and passed on.
    if (under && under != Control(IdBanner)) {
        event->ignore();
        return;
    }
    m_windowMenu->popup(event->globalPos());
}

void CHarvestDlg::RemoveAllRows() {
    m_list->RemoveAllRows();
}

void CHarvestDlg::AppendRow(const std::string& address, const std::string& port, const std::string& number) {
    // A refresh appends many rows in one go; they reach the view together once the event loop
    // runs again, so a large refresh costs the view a single update.
    if (!m_batchOpen) {
        // One batch per event-loop pass: the flag stops later rows from opening another, and the
        // queued call closes it once the pass is done.
        m_batchOpen = true;
        m_list->BeginBatch();
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_batchOpen = false;
                m_list->EndBatch();
            },
            Qt::QueuedConnection);
    }
    // Three cells: address, port and number.
    m_list->AppendRow({address, port, number});
}

void CHarvestDlg::SetProgressRange(int lower, int upper) {
    m_progress->SetRange(lower, upper);
}

void CHarvestDlg::SetProgressPos(int pos) {
    m_progress->SetPos(pos);
}

void CHarvestDlg::SetProgressStep(int step) {
    m_progress->SetStep(step);
}

void CHarvestDlg::SetBarColour(Engine::Rgb colour) {
    m_progress->SetBarColour(QColor(colour.r, colour.g, colour.b));
}

void CHarvestDlg::ShowCounters(int proxyNumber, int allProxyNumber) {
    m_proxyNumber->setText(QString::number(proxyNumber));
    m_allProxyNumber->setText(QString::number(allProxyNumber));
}

void CHarvestDlg::EnableFind(bool enable) {
    Control(IdFind)->setEnabled(enable);
}

void CHarvestDlg::ArmTimer(int id, int periodMs) {
    if (QTimer* timer = Timer(id)) {
        timer->start(periodMs);
    }
}

void CHarvestDlg::KillTimer(int id) {
    if (QTimer* timer = Timer(id)) {
        timer->stop();
    }
}

void CHarvestDlg::ShowFinished() {
    // The harvest is over: its items go to the pool while the user reads "Finished".
    if (m_pool) {
        // The harvest number goes with the engine's final state; ShowFirstSeen later checks it
        // against m_harvestNumber.
        m_pool->RecordHarvest(m_harvestNumber, Setup::HarvestList::Of(m_engine->State()));
    }
    QMessageBox box(QMessageBox::NoIcon, QGuiApplication::applicationDisplayName(), QStringLiteral("Finished"),
                    QMessageBox::Ok, this);
    // exec is modal, so this returns only after the user closes the box.
    box.exec();
}

void CHarvestDlg::PostToUi(std::function<void()> task) {
    // Queued on this window: a task that arrives after the window is gone is dropped with it.
    QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
}

}  // namespace App
