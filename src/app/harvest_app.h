// The program: its command line, the network layer, the harvest's setup and the main window,
// which runs until the user closes it.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

#include "setup/harvest_setup.h"

namespace App {

struct ParsedArguments {
    Setup::SetupRequest request;
    std::optional<QString> message;  // help or version text to print instead of starting
    std::optional<QString> error;    // what is wrong with the arguments
};

// Reads harvora's arguments (the program name first): the harvest and pool options of the shared
// table, --help and --version.
[[nodiscard]] ParsedArguments ParseArguments(const QStringList& arguments);

class CHarvestDlg;
// What the arguments ask of the window beyond the harvest's setup: checks against the demo's
// proxies with --demo, and the proxy pool unless --no-db.
void ApplyRequest(const Setup::SetupRequest& request, CHarvestDlg& dialog);

// Names the running application: "Harvora" in window titles, its settings (QSettings) in
// ~/.config/harvora/harvora.conf, its desktop entry org.harvora.Harvora.
void NameTheApplication();

class CHarvestApp {
public:
    // Starts the network layer, prepares the harvest and runs the main window until it is
    // closed. Returns the program's exit status.
    int InitInstance(int argc, char** argv);
};

}  // namespace App
