// Program start: arguments, the network layer, the harvest setup and the main window.
#include "app/harvest_app.h"

#include <curl/curl.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QMessageBox>

#include <cstdio>

#include "app/harvest_dlg.h"
#include "net/temp_file.h"

namespace App {
namespace {

constexpr int kExitOk = 0;
constexpr int kExitError = 1;
constexpr int kExitUsage = 2;

const QString kAppName = QStringLiteral("Harvora");

void Print(std::FILE* stream, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stream);
    if (!text.endsWith(u'\n')) {
        std::fputc('\n', stream);
    }
}

std::filesystem::path LocalPath(const QString& text) {
    return std::filesystem::path(text.toLocal8Bit().toStdString());
}

}  // namespace

ParsedArguments ParseArguments(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Harvora: collects the addresses of public HTTP proxy servers"));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption demo(QStringLiteral("demo"),
                                  QStringLiteral("Harvest the bundled offline demo web instead of the internet."));
    const QCommandLineOption sites(QStringLiteral("sites"),
                                   QStringLiteral("Site configuration (TOML); default: sites.toml beside the program."),
                                   QStringLiteral("FILE"));
    const QCommandLineOption exclude(QStringLiteral("exclude"),
                                     QStringLiteral("Excluded ranges; default: exclude.txt beside the program."),
                                     QStringLiteral("FILE"));
    const QCommandLineOption proxy(QStringLiteral("proxy"),
                                   QStringLiteral("HTTP proxy for every request (default: $http_proxy)."),
                                   QStringLiteral("URL"));
    parser.addOptions({demo, sites, exclude, proxy});

    ParsedArguments parsed;
    if (!parser.parse(arguments)) {
        parsed.error = parser.errorText();
        return parsed;
    }
    if (parser.isSet(help)) {
        parsed.message = parser.helpText();
        return parsed;
    }
    if (parser.isSet(version)) {
        parsed.message = QStringLiteral("harvora %1").arg(QStringLiteral(HARVORA_VERSION));
        return parsed;
    }
    if (!parser.positionalArguments().isEmpty()) {
        parsed.error = QStringLiteral("Unexpected argument: %1").arg(parser.positionalArguments().constFirst());
        return parsed;
    }
    parsed.request.demo = parser.isSet(demo);
    if (parser.isSet(sites)) {
        parsed.request.sitesFile = LocalPath(parser.value(sites));
    }
    if (parser.isSet(exclude)) {
        parsed.request.exclusionFile = LocalPath(parser.value(exclude));
    }
    parsed.request.proxy = parser.value(proxy).toStdString();
    return parsed;
}

int CHarvestApp::InitInstance(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments.append(QString::fromLocal8Bit(argv[i]));
    }
    const ParsedArguments parsed = ParseArguments(arguments);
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
    QApplication::setOrganizationName(kAppName);
    QApplication::setApplicationName(kAppName);
    QApplication::setApplicationVersion(QStringLiteral(HARVORA_VERSION));

    if (!networkReady) {
        QMessageBox::critical(nullptr, kAppName, QStringLiteral("Windows sockets initialization failed."));
        return kExitError;
    }

    Cli::HarvestSetup setup;
    if (const auto error = Cli::PrepareHarvest(parsed.request, setup)) {
        const QString message = QString::fromLocal8Bit(error->c_str());
        Print(stderr, QStringLiteral("harvora: %1").arg(message));
        QMessageBox::critical(nullptr, kAppName, message);
        return kExitError;
    }
    for (const std::string& warning : setup.warnings) {
        Print(stderr, QStringLiteral("harvora: %1").arg(QString::fromLocal8Bit(warning.c_str())));
    }

    {
        CHarvestDlg dialog(setup.options, setup.exclusionFile);
        dialog.Exec();
    }
    // Workers still downloading a list when the window closed end with the process; their
    // temporary files must not outlive it.
    Net::RemoveLiveTempFiles();
    return kExitOk;
}

}  // namespace App
