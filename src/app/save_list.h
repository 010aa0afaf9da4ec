// Saving the result list: the part after the file dialog, kept apart from it so that it can run
// without one (tests, a path chosen elsewhere).
#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <vector>

#include "store/list_writer.h"

namespace Controls {
class CResultListCtrl;
}

namespace App {

// The filter of the save dialog.
inline constexpr const char* kSaveFilter = "Text File(*.txt)";

// Where the save dialog starts: the program's folder when the user can write there (a build
// folder, a program kept in the user's own folders), else the documents folder, else home, so a
// saved list never heads for a folder like /usr/bin.
[[nodiscard]] QString SaveStartFolder(const QString& programDir, const QString& documentsDir, const QString& homeDir);

// The list's address and port columns, in the order the list shows its rows.
[[nodiscard]] std::vector<Store::SavedRow> ListRows(const Controls::CResultListCtrl& list);

// The path with "txt" appended when its file name has no extension ("list" gives "list.txt",
// "list.csv" stays).
[[nodiscard]] QString WithTxtExtension(const QString& path);

// Opens an address with the desktop's default application; its outcome is not examined.
using Opener = std::function<void(const QUrl&)>;

enum class SaveOutcome { Saved, Failed };

// Writes the rows to path (replacing the file without asking) and, once written, opens it.
[[nodiscard]] SaveOutcome WriteAndOpen(const QString& path, const std::vector<Store::SavedRow>& rows,
                                       const Opener& open);

}  // namespace App
