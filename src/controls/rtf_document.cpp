// Tooltip texts into a QTextDocument.
#include "controls/rtf_document.h"

#include "controls/rtf_reader.h"

#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

namespace Controls {
namespace {

Qt::Alignment ToQt(RtfAlign align) {
    switch (align) {
        case RtfAlign::Centre:
            return Qt::AlignHCenter;
        case RtfAlign::Right:
            return Qt::AlignRight;
        case RtfAlign::Justify:
            return Qt::AlignJustify;
        case RtfAlign::Left:
            break;
    }
    // Left alignment is the result both for Left and for any value not listed.
    return Qt::AlignLeft;
}

QTextCharFormat ToQt(const RtfRun& run) {
    QTextCharFormat format;
    // Every run states all four attributes, the ones that are off included.
    format.setFontWeight(run.bold ? QFont::Bold : QFont::Normal);
    format.setFontItalic(run.italic);
    format.setFontUnderline(run.underline);
    format.setFontStrikeOut(run.strike);
    return format;
}

}  // namespace

bool LoadTipText(QTextDocument& document, const QString& text) {
    // ReadRtf works on bytes, so the text goes in as UTF-8 and the runs come back in UTF-8.
    const QByteArray bytes = text.toUtf8();
    const auto paragraphs = ReadRtf(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
    // When no RTF content is found, the text is shown unchanged and without formatting.
    if (!paragraphs) {
        document.setPlainText(text);
        return false;
    }
    document.clear();
    QTextCursor cursor(&document);
    bool first = true;
    for (const RtfParagraph& paragraph : *paragraphs) {
        QTextBlockFormat block;
        block.setAlignment(ToQt(paragraph.align));
        // A cleared document already holds one empty block, so the first paragraph takes over its
        // format; inserting a block would leave an empty first line.
        if (first) {
            cursor.setBlockFormat(block);
            first = false;
        } else {
            cursor.insertBlock(block);
        }
        for (const RtfRun& run : paragraph.runs) {
            cursor.insertText(QString::fromUtf8(run.text.data(), static_cast<qsizetype>(run.text.size())), ToQt(run));
        }
    }
    return true;
}

}  // namespace Controls
