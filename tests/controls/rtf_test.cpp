// The tooltips' RTF reader and the documents made from it: the window's own tip texts, the
// formatting subset, escapes, skipped destinations, malformed input and the plain fallback.
#include "controls/rtf_document.h"
#include "controls/rtf_reader.h"

#include <gtest/gtest.h>

#include <QTextBlock>
#include <QTextDocument>

#include <random>

namespace Controls {
namespace {

// Paragraphs as "A:" followed by runs; a run is its format letters (b, i, u, s or -) and its
// quoted text; paragraphs are joined by " / ".
std::string Describe(const std::vector<RtfParagraph>& paragraphs) {
    std::string out;
    for (const RtfParagraph& paragraph : paragraphs) {
        if (!out.empty()) {
            out += " / ";
        }
        // The alignment's integer value picks a letter from "LCRJ"; the cases show left as L,
        // centred as C and right as R.
        out += "LCRJ"[static_cast<int>(paragraph.align)];
        out += ':';
        for (const RtfRun& run : paragraph.runs) {
            std::string flags;
            flags += run.bold ? "b" : "";
            flags += run.italic ? "i" : "";
            flags += run.underline ? "u" : "";
            flags += run.strike ? "s" : "";
            // A run with no formatting flags is written as "-", so plain and formatted runs stay
            // distinguishable.
            out += (flags.empty() ? "-" : flags) + "\"" + run.text + "\"";
        }
    }
    return out;
}

// Each \par ends a paragraph. Two in a row give the empty middle paragraph expected below.
const char* const kFindTip =
    "{{\\b Find Proxy}: it will find and extract thousands of proxy servers from internet in about 10 seconds. \\par "
    "\\par Duplicate proxy, Government, Military and Planet lab IP will be removed automatically.}";
const char* const kSaveTip =
    "{{\\b Save Proxy}: it will save all the proxy servers to a pure(.txt) file. \\par Format: one proxy one line. "
    "\\par 66.1.6.8:80 \\par 205.2.6.8:3128 \\par ... \\par }";

TEST(RtfReader, Texts) {
    struct Case {
        const char* rtf;
        const char* expected;
    };
    const Case cases[] = {
        {kFindTip,
         "L:b\"Find Proxy\"-\": it will find and extract thousands of proxy servers from internet in about 10 "
         "seconds. \" / L: / L:-\"Duplicate proxy, Government, Military and Planet lab IP will be removed "
         "automatically.\""},
        {kSaveTip,
         "L:b\"Save Proxy\"-\": it will save all the proxy servers to a pure(.txt) file. \" / L:-\"Format: one proxy "
         "one line. \" / L:-\"66.1.6.8:80 \" / L:-\"205.2.6.8:3128 \" / L:-\"... \" / L:"},
        {"{{\\b Exit}: Close and exit Harvora.}", "L:b\"Exit\"-\": Close and exit Harvora.\""},
        {"{a{\\b b{\\i c}}d}", "L:-\"a\"b\"b\"bi\"c\"-\"d\""},
        {"{\\b on\\b0 off \\ul u\\ulnone n\\strike s\\plain p}", "L:b\"on\"-\"off \"u\"u\"-\"n\"s\"s\"-\"p\""},
        {"{\\i1 x\\i0 y}", "L:i\"x\"-\"y\""},
        {"{a\\{b\\}c\\\\d}", "L:-\"a{b}c\\d\""},
        {"{caf\\'e9 \\'93q\\'94}", "L:-\"caf\xC3\xA9 \xE2\x80\x9Cq\xE2\x80\x9D\""},
        {"{a\\line b\\tab c}",
         "L:-\"a\xE2\x80\xA8"
         "b\tc\""},
        {"{\\qc centred\\par \\pard left\\par \\qr right}", "C:-\"centred\" / L:-\"left\" / R:-\"right\""},
        {"{{\\qc inside}}", "C:-\"inside\""},
        {"{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red0\\green0\\blue0;}\\f0\\fs20 Hello}",
         "L:-\"Hello\""},
        {"{{\\*\\generator Writer 1.0;}x\\unknownword42 y}", "L:-\"xy\""},
        {"{\\u8364?x\\u-3913 ?}",
         "L:-\"\xE2\x82\xAC"
         "x\xEF\x82\xB7\""},
        {"{line one\r\nline two}", "L:-\"line oneline two\""},
        {"{\\b bold", "L:b\"bold\""},
        {"{a}}}b", "L:-\"ab\""},
        {"  {x\\", "L:-\"x\""},
        {"{\\par}", "L: / L:"},
    };
    for (const Case& c : cases) {
        const auto paragraphs = ReadRtf(c.rtf);
        ASSERT_TRUE(paragraphs.has_value()) << c.rtf;
        EXPECT_EQ(Describe(*paragraphs), c.expected) << c.rtf;
    }
}

TEST(RtfReader, NotRtf) {
    // Input is rejected when it is empty or blank, when its first non-space character is not an
    // opening brace, or when it yields no visible text even though it holds format words or a
    // hidden destination.
    for (const char* text : {"", "   ", "Just a plain tip", "}{x}", "{}", "{\\b}", "{{\\*\\x hidden}}"}) {
        EXPECT_FALSE(ReadRtf(text).has_value()) << text;
    }
}

TEST(RtfReader, DeepNestingAndRandomBytes) {
    // With 100000 nested groups, the reader must finish and still apply bold to the innermost
    // text.
    std::string deep(100000, '{');
    deep += "\\b x";
    deep += std::string(100000, '}');
    const auto deepResult = ReadRtf(deep);
    ASSERT_TRUE(deepResult.has_value());
    EXPECT_EQ(Describe(*deepResult), "L:b\"x\"");

    // Malformed input of every shape must read without crashing or hanging.
    std::mt19937 random(7);
    // The alphabet holds braces, the backslash, the quote, letters from control words, digits, a
    // minus sign, a space, line breaks and one non-ASCII byte. Random texts therefore hit escapes
    // and control words in broken, partial forms.
    const std::string alphabet = "{}\\'abqcrpl0189- *\r\n\xE9";
    for (int i = 0; i < 3000; ++i) {
        // Each text starts with a brace, so it is not turned away by the opening check and reaches
        // the rest of the reader.
        std::string text = "{";
        const int length = std::uniform_int_distribution<int>(0, 60)(random);
        for (int k = 0; k < length; ++k) {
            text += alphabet[std::uniform_int_distribution<size_t>(0, alphabet.size() - 1)(random)];
        }
        (void)ReadRtf(text);
    }
}

TEST(RtfDocument, TipTextsBecomeFormattedParagraphs) {
    QTextDocument document;
    ASSERT_TRUE(LoadTipText(document, QString::fromLatin1(kFindTip)));
    // The find tip's three paragraphs become three blocks, with the empty middle one kept, and
    // only the title fragment is bold.
    ASSERT_EQ(document.blockCount(), 3);
    const QTextBlock first = document.firstBlock();
    EXPECT_TRUE(first.text().startsWith(QStringLiteral("Find Proxy: it will find")));
    const QTextFragment title = first.begin().fragment();
    EXPECT_EQ(title.text(), QStringLiteral("Find Proxy"));
    EXPECT_EQ(title.charFormat().fontWeight(), QFont::Bold);
    EXPECT_NE((++first.begin()).fragment().charFormat().fontWeight(), QFont::Bold);
    EXPECT_TRUE(first.next().text().isEmpty());
    EXPECT_TRUE(first.next().next().text().startsWith(QStringLiteral("Duplicate proxy")));

    ASSERT_TRUE(LoadTipText(document, QStringLiteral("{\\qc centred}")));
    // The alignment words are carried over to the block's alignment, so \qc gives a centred block.
    EXPECT_EQ(document.firstBlock().blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
}

TEST(RtfDocument, PlainTextStaysAsWritten) {
    QTextDocument document;
    ASSERT_TRUE(LoadTipText(document, QStringLiteral("{\\b x}")));
    const QString plain = QStringLiteral("Plain tip with \\b and {braces}");
    // Text that is not RTF makes LoadTipText return false, but the document still ends up holding
    // that text word for word, backslashes and braces included. The earlier bold formatting does
    // not carry over.
    EXPECT_FALSE(LoadTipText(document, plain));
    EXPECT_EQ(document.toPlainText(), plain);
    EXPECT_NE(document.firstBlock().begin().fragment().charFormat().fontWeight(), QFont::Bold);
}

}  // namespace
}  // namespace Controls
