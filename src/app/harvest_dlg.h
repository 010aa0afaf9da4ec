// The main window: the harvest's buttons, the two counters, the progress bar and the result list,
// laid out from the dialog template, with the engine that runs harvests in it.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QTimer>

#include <array>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

#include "app/dialog_template.h"
#include "app/pool_recorder.h"
#include "app/save_list.h"
#include "check/check_result.h"
#include "engine/engine.h"
#include "setup/check_setup.h"

class QLineEdit;
class QMessageBox;
class QMenu;

namespace Controls {
class CImageButton;
class CPercentProgressCtrl;
class CResultListCtrl;
class CRichToolTipCtrl;
}  // namespace Controls

namespace App {

class CSourcesDialog;

class CResizeLayout;
class CheckRunner;

class CHarvestDlg final : public QDialog, public Engine::HarvestWindow {
    Q_OBJECT

public:
    // Builds the window at its template size and starts loading the exclusion file; Exec shows it.
    CHarvestDlg(Engine::EngineOptions options, std::filesystem::path exclusionFile, QWidget* parent = nullptr);
    ~CHarvestDlg() override;

    // Shows the window maximised and runs it until it is closed.
    int Exec();

    // How addresses and saved files are opened (the desktop's default application unless
    // replaced).
    void SetOpener(Opener open) { m_open = std::move(open); }

    // Save: the file dialog, then SaveChosenFile with the chosen path.
    void SaveList();
    // Save without the file dialog: "txt" appended to a name without extension, the list written
    // and opened, "Save File Failed" when it cannot be written.
    SaveOutcome SaveChosenFile(const QString& path);

    void OnFind();
    void OnAbout();

    // Records every harvest and check of the window in the proxy pool at file, and shows the
    // "First seen" column, with "new" on proxies no harvest listed before. Without it the window
    // records nothing and shows the list's own columns only.
    void UsePool(std::filesystem::path file);
    // The last message about the pool that the window showed; empty when none.
    [[nodiscard]] const QString& PoolMessage() const { return m_poolMessage; }

    // How checks are set up (the judges, the demo when the window harvests the demo web).
    void SetCheckRequest(Setup::CheckRequest request) { m_checkRequest = std::move(request); }
    // Check: checks every listed proxy on a thread of its own; the check columns fill in as
    // results arrive and the window stays usable. False when there is nothing to check, a check
    // or harvest is running, or the check could not be set up (a message says why).
    bool OnCheck();
    [[nodiscard]] bool CheckRunning() const;
    // The list's context menu (Check), for the list's right click and for tests.
    [[nodiscard]] QMenu* ListMenu() const { return m_listMenu; }
    // The Sources dialog of the last (or running) harvest.
    void OnSources();
    // The window's menu: the window commands, the Sources entry, a separator and the About entry.
    [[nodiscard]] QMenu* WindowMenu() const { return m_windowMenu; }

    [[nodiscard]] QWidget* Control(int id) const;
    [[nodiscard]] Controls::CResultListCtrl& ResultList() const { return *m_list; }
    [[nodiscard]] Controls::CPercentProgressCtrl& Progress() const { return *m_progress; }
    [[nodiscard]] Engine::HarvestEngine& Harvest() { return *m_engine; }
    [[nodiscard]] CResizeLayout& ResizeLayout() const { return *m_layout; }
    [[nodiscard]] bool TimerActive(int id) const;

    // Engine::HarvestWindow
    void RemoveAllRows() override;
    void AppendRow(const std::string& address, const std::string& port, const std::string& number) override;
    void SetProgressRange(int lower, int upper) override;
    void SetProgressPos(int pos) override;
    void SetProgressStep(int step) override;
    void SetBarColour(Engine::Rgb colour) override;
    void ShowCounters(int proxyNumber, int allProxyNumber) override;
    void EnableFind(bool enable) override;
    void ArmTimer(int id, int periodMs) override;
    void KillTimer(int id) override;
    void ShowFinished() override;
    void PostToUi(std::function<void()> task) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void CreateControls();
    QWidget* CreateControl(const ControlTemplate& item);
    void SetUpButtons();
    void SetUpTips();
    void BuildWindowMenu();
    void BuildListMenu();
    void ShowCheckResult(const Check::CheckResult& result);
    void ShowFirstSeen(const HarvestRecorded& recorded);
    void ShowPoolMessage(const QString& message);
    bool SaveCheckResults(const QString& path);
    void OpenAddress(const std::string& address);
    QTimer* Timer(int id);

    std::map<int, QWidget*> m_controls;  // by control id, owned by the dialog
    Controls::CResultListCtrl* m_list = nullptr;
    Controls::CPercentProgressCtrl* m_progress = nullptr;
    QLineEdit* m_proxyNumber = nullptr;
    QLineEdit* m_allProxyNumber = nullptr;
    Controls::CRichToolTipCtrl* m_tips = nullptr;
    CResizeLayout* m_layout = nullptr;
    QMenu* m_windowMenu = nullptr;
    QMenu* m_listMenu = nullptr;
    Setup::CheckRequest m_checkRequest;
    std::unique_ptr<Setup::CheckSetup> m_checkSetup;                // lives as long as the check it set up
    std::unique_ptr<CheckRunner> m_check;                           // declared after the setup: stops first
    std::unordered_map<std::string, std::uint32_t> m_checkRows;     // "address:port" -> stored row
    std::unordered_map<std::string, Check::CheckResult> m_checked;  // by "address:port"
    int m_firstCheckColumn = -1;                                    // -1 until a check added them
    CSourcesDialog* m_sources = nullptr;                            // made on first use, a child of the window
    std::unique_ptr<PoolRecorder> m_pool;                           // none: the pool is left alone
    int m_firstSeenColumn = -1;                                     // -1 without a pool
    std::uint64_t m_harvestNumber = 0;                              // counts Find presses: tells results apart
    QString m_poolMessage;
    QPointer<QMessageBox> m_poolMessageBox;  // the one shown, while it is open
    std::array<QTimer, 4> m_timers;          // the harvest's timers 1 to 4
    bool m_batchOpen = false;                // rows appended since the event loop last ran
    Opener m_open;
    std::unique_ptr<Engine::HarvestEngine> m_engine;
    std::future<int> m_exclusionsLoaded;
};

}  // namespace App
