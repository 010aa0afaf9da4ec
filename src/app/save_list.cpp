// Saving the result list after the file dialog.
#include "app/save_list.h"

#include <QFileInfo>

#include "controls/result_list_ctrl.h"

namespace App {

QString SaveStartFolder(const QString& programDir, const QString& documentsDir, const QString& homeDir) {
    // The program folder is used only if it exists as a directory and is writable.
    if (const QFileInfo program(programDir); program.isDir() && program.isWritable()) {
        return programDir;
    }
    // Home is the fallback and is not checked.
    return QFileInfo(documentsDir).isDir() ? documentsDir : homeDir;
}

std::vector<Store::SavedRow> ListRows(const Controls::CResultListCtrl& list) {
    std::vector<Store::SavedRow> rows;
    rows.reserve(static_cast<std::size_t>(list.RowCount()));
    for (int row = 0; row < list.RowCount(); ++row) {
        // Only columns 0 and 1 are saved, in that order.
        rows.push_back({list.CellText(row, 0), list.CellText(row, 1)});
    }
    return rows;
}

QString WithTxtExtension(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    // A path ending in a separator has an empty file name and is returned unchanged; "list." has
    // an empty suffix and becomes "list.txt".
    if (name.isEmpty() || !QFileInfo(name).suffix().isEmpty()) {
        return path;
    }
    return path + (name.endsWith(u'.') ? QStringLiteral("txt") : QStringLiteral(".txt"));
}

SaveOutcome WriteAndOpen(const QString& path, const std::vector<Store::SavedRow>& rows, const Opener& open) {
    // An empty path fails before anything is written.
    if (path.isEmpty() || !Store::WriteList(QFile::encodeName(path).toStdString(), rows)) {
        return SaveOutcome::Failed;
    }
    // The opener is optional; it runs only after the write has succeeded.
    if (open) {
        open(QUrl::fromLocalFile(path));
    }
    return SaveOutcome::Saved;
}

}  // namespace App
