// Program start: arguments, the network layer, the harvest setup and the main window.
#include "app/harvest_app.h"

#include <curl/curl.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QMessageBox>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/harvest_dlg.h"
#include "net/temp_file.h"
#include "setup/options.h"
#include "setup/version.h"

namespace App {
namespace {

constexpr int kExitOk = 0;
constexpr int kExitError = 1;
constexpr int kExitUsage = 2;

const QString kAppName = QStringLiteral("Harvora");
// Lower case, as Linux programs name their folders: settings go to ~/.config/harvora/harvora.conf.
const QString kSettingsName = QStringLiteral("harvora");

void Print(std::FILE* stream, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stream);
    if (!text.endsWith(u'\n')) {
        std::fputc('\n', stream);
    }
}

QString FromView(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QStringList ArgumentList(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments.append(QString::fromLocal8Bit(argv[i]));
    }
    return arguments;
}

void ReportError(const std::string& error) {
    const QString message = QString::fromLocal8Bit(error.c_str());
    Print(stderr, QStringLiteral("harvora: %1").arg(message));
    QMessageBox::critical(nullptr, kAppName, message);
}

// The harvest's setup; what is wrong goes to stderr and a message box, warnings to stderr. The
// exit status when the window cannot open.
std::optional<int> PrepareOrReport(const Setup::SetupRequest& request, Setup::HarvestSetup& setup) {
    if (const auto error = Setup::PrepareHarvest(request, setup)) {
        ReportError(*error);
        return kExitError;
    }
    for (const std::string& warning : setup.warnings) {
        Print(stderr, QStringLiteral("harvora: %1").arg(QString::fromLocal8Bit(warning.c_str())));
    }
    if (const auto error = Setup::NothingToHarvest(setup)) {
        ReportError(*error);
        return kExitUsage;
    }
    return std::nullopt;
}

}  // namespace

ParsedArguments ParseArguments(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(FromView(Setup::ProgramSummary));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    std::vector<std::pair<QCommandLineOption, const Setup::OptionDef*>> options;
    for (const auto table : {Setup::HarvestOptions(), Setup::PoolOptions()}) {
        for (const Setup::OptionDef& option : table) {
            QCommandLineOption added(FromView(option.name), FromView(Setup::HelpText(option)),
                                     FromView(option.valueName));
            parser.addOption(added);
            options.emplace_back(added, &option);
        }
    }

    ParsedArguments parsed;
    if (!parser.parse(arguments)) {
        parsed.error = parser.errorText();
        return parsed;
    }
    if (parser.isSet(help)) {
        // The parser names the program by the path it was started with, or "<executable_name>"
        // before the application object exists; the user and the manual page see what one types.
        QString text = parser.helpText();
        text.replace(0, text.indexOf(u'\n'), QStringLiteral("Usage: harvora [options]"));
        text += QLatin1Char('\n');
        text += FromView(Setup::FilesHelp);
        parsed.message = text;
        return parsed;
    }
    if (parser.isSet(version)) {
        parsed.message = QStringLiteral("harvora %1").arg(FromView(Setup::Version));
        return parsed;
    }
    if (!parser.positionalArguments().isEmpty()) {
        parsed.error = QStringLiteral("Unexpected argument: %1").arg(parser.positionalArguments().constFirst());
        return parsed;
    }
    for (const auto& [option, definition] : options) {
        if (parser.isSet(option)) {
            definition->apply(parsed.request, parser.value(option).toLocal8Bit().toStdString());
        }
    }
    if (parsed.request.noPool && parsed.request.poolFile) {
        parsed.error = QStringLiteral("--db and --no-db contradict each other");
    }
    return parsed;
}

void ApplyRequest(const Setup::SetupRequest& request, CHarvestDlg& dialog) {
    Setup::CheckRequest check;
    check.demo = request.demo;  // the demo's list is checked against the demo's proxies
    dialog.SetCheckRequest(check);
    if (!request.noPool) {
        const Setup::PoolChoice pool = Setup::ChoosePool(request.poolFile, request.demo);
        if (!pool.notice.empty()) {
            Print(stderr, QStringLiteral("harvora: %1").arg(QString::fromLocal8Bit(pool.notice.c_str())));
        }
        dialog.UsePool(pool.file);
    }
}

void NameTheApplication() {
    QApplication::setOrganizationName(kSettingsName);
    QApplication::setApplicationName(kSettingsName);
    QApplication::setApplicationDisplayName(kAppName);
    QApplication::setApplicationVersion(FromView(Setup::Version));
    // Ties the window to its desktop entry (its icon and name in a Wayland session's task list).
    QGuiApplication::setDesktopFileName(QStringLiteral("org.harvora.Harvora"));
}

int CHarvestApp::InitInstance(int argc, char** argv) {
    const ParsedArguments parsed = ParseArguments(ArgumentList(argc, argv));
    if (parsed.error) {
        Print(stderr, QStringLiteral("harvora: %1\nTry 'harvora --help'.").arg(*parsed.error));
        return kExitUsage;
    }
    if (parsed.message) {
        Print(stdout, *parsed.message);
        return kExitOk;
    }

    // Once, before any thread starts (the window system starts threads of its own).
    const bool networkReady = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;

    QApplication application(argc, argv);
    NameTheApplication();

    if (!networkReady) {
        QMessageBox::critical(nullptr, kAppName, QStringLiteral("Windows sockets initialization failed."));
        return kExitError;
    }

    Setup::HarvestSetup setup;
    if (const auto failed = PrepareOrReport(parsed.request, setup)) {
        return *failed;
    }

    {
        CHarvestDlg dialog(setup.options, setup.exclusionFile);
        ApplyRequest(parsed.request, dialog);
        dialog.Exec();
    }
    // Workers still downloading a list when the window closed end with the process; their
    // temporary files must not outlive it.
    Net::RemoveLiveTempFiles();
    return kExitOk;
}

}  // namespace App
