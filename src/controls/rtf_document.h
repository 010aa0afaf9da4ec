// Fills a QTextDocument with a tooltip text: formatted when the text is RTF, plain otherwise.
#pragma once

#include <QString>

class QTextDocument;

namespace Controls {

// Replaces the document's content; the document's default font and text colour stay the base
// of every run. Returns true when the text was read as RTF.
bool LoadTipText(QTextDocument& document, const QString& text);

}  // namespace Controls
