// The result list: columns from their specification, the sort orders of every column both ways,
// header clicks (also during a harvest), the arrow state, batches and the stored column widths.
#include "controls/result_list_ctrl.h"
#include "controls/row_compare.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <algorithm>
#include <random>

namespace Controls {
namespace {

// The main list's specification is semicolon-separated columns, each a title then a width after
// the comma. The leading spaces are part of the titles, and the next test shows DefineColumns
// keeps them.
const QString kMainColumns = QStringLiteral("                  Proxy,398;  Port,98;  No,108");

// Reads one column top to bottom through RowCount and CellText, so the result follows the order
// shown after any sort. Whole columns can then be compared in one assertion.
std::vector<std::string> Column(const CResultListCtrl& list, int column) {
    std::vector<std::string> texts;
    for (int row = 0; row < list.RowCount(); ++row) {
        texts.push_back(list.CellText(row, column));
    }
    return texts;
}

TEST(ResultListColumns, DefineColumnsKeepsTitlesAndWidths) {
    CResultListCtrl list;
    ASSERT_TRUE(list.DefineColumns(kMainColumns));
    const auto* model = list.model();
    ASSERT_EQ(model->columnCount(), 3);
    // Each title must come back with its spaces untouched, and each header section must start at
    // the width given after its comma.
    const std::pair<QString, int> expected[] = {{QStringLiteral("                  Proxy"), 398},
                                                {QStringLiteral("  Port"), 98},
                                                {QStringLiteral("  No"), 108}};
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(model->headerData(c, Qt::Horizontal).toString(), expected[c].first);
        EXPECT_EQ(list.header()->sectionSize(c), expected[c].second);
    }
}

TEST(ResultListColumns, WidthTextsAndMissingParts) {
    struct Case {
        const char* spec;
        QStringList titles;
        std::vector<int> widths;
    };
    // Each case pins one parsing rule. Leading spaces before a width are allowed, and "40x" gives
    // 40. An empty width gives 0. A trailing semicolon with nothing after it adds no column. An
    // entry without a comma adds no column, yet DefineColumns still returns true, even when no
    // column results at all.
    const Case cases[] = {
        {"A,  40x;B,12", {"A", "B"}, {40, 12}},
        {"A,;B,7;", {"A", "B"}, {0, 7}},
        {"only a title", {}, {}},
        {"A,5;no comma here", {"A"}, {5}},
    };
    for (const Case& c : cases) {
        CResultListCtrl list;
        EXPECT_TRUE(list.DefineColumns(QString::fromLatin1(c.spec))) << c.spec;
        ASSERT_EQ(list.model()->columnCount(), c.titles.size()) << c.spec;
        for (int i = 0; i < c.titles.size(); ++i) {
            EXPECT_EQ(list.model()->headerData(i, Qt::Horizontal).toString(), c.titles[i]) << c.spec;
            EXPECT_EQ(list.header()->sectionSize(i), c.widths[i]) << c.spec;
        }
    }
}

TEST(ResultListColumns, NoColumnOnceRowsExist) {
    CResultListCtrl list;
    ASSERT_TRUE(list.DefineColumns(QStringLiteral("A,10")));
    list.AppendRow({"x"});
    // Once any row exists, DefineColumns refuses and the one column already defined stays as it
    // was.
    EXPECT_FALSE(list.DefineColumns(QStringLiteral("B,10")));
    EXPECT_EQ(list.model()->columnCount(), 1);
}

TEST(ResultListSort, EveryKindBothWays) {
    struct Case {
        const char* name;
        std::vector<std::string> rows;
        std::vector<std::string> ascending;
    };
    const Case cases[] = {
        {"addresses", {"10.1.1.1", "1.2.3.10", "9.1.1.1", "1.2.3.4"}, {"1.2.3.4", "1.2.3.10", "9.1.1.1", "10.1.1.1"}},
        {"numbers", {"10", "9", "3128", "80", "0", "08"}, {"0", "08", "9", "10", "80", "3128"}},
        {"long numbers",
         {"100000000000000000000", "99999999999999999999", "7"},
         {"7", "99999999999999999999", "100000000000000000000"}},
        {"dates",
         {"01/02/2005", "31/12/2004", "15/01/2005", "02/01/2005"},
         {"31/12/2004", "02/01/2005", "15/01/2005", "01/02/2005"}},
        {"text", {"pear", "apple", "fig"}, {"apple", "fig", "pear"}},
    };
    for (const Case& c : cases) {
        for (bool ascending : {true, false}) {
            CResultListCtrl list;
            ASSERT_TRUE(list.DefineColumns(QStringLiteral("Value,80;Index,40")));
            for (size_t i = 0; i < c.rows.size(); ++i) {
                // The second cell holds the row's insertion index, so the check below can tell
                // whether whole rows moved or only column 0's cells.
                list.AppendRow({c.rows[i], std::to_string(i)});
            }
            list.SortByColumn(0, ascending);
            std::vector<std::string> expected = c.ascending;
            if (!ascending) {
                std::reverse(expected.begin(), expected.end());
            }
            EXPECT_EQ(Column(list, 0), expected) << c.name << (ascending ? " ascending" : " descending");
            // The other cells travel with their row.
            for (int row = 0; row < list.RowCount(); ++row) {
                // Looks up the original value by the index carried in column 1; a mismatch would
                // mean the two cells of a row were separated by the sort.
                EXPECT_EQ(c.rows[std::stoul(list.CellText(row, 1))], list.CellText(row, 0)) << c.name;
            }
        }
    }
}

TEST(ResultListSort, PortAndNumberColumnsOfTheMainList) {
    CResultListCtrl list;
    ASSERT_TRUE(list.DefineColumns(kMainColumns));
    list.AppendRow({"1.1.1.1", "8080", "0"});
    list.AppendRow({"2.2.2.2", "80", "1"});
    list.AppendRow({"3.3.3.3", "3128", "2"});
    list.AppendRow({"4.4.4.4", "9", "10"});
    list.AppendRow({"5.5.5.5", "10", "9"});
    // The port column sorts by value, so "9" comes before "10" and "80" before "3128"; as text,
    // "3128" would come before "80".
    list.SortByColumn(1, true);
    EXPECT_EQ(Column(list, 1), (std::vector<std::string>{"9", "10", "80", "3128", "8080"}));
    list.SortByColumn(2, false);
    // Descending on the No column puts "10" above "9", which text order would reverse. Column 0 is
    // checked next to show that each address stayed with its number.
    EXPECT_EQ(Column(list, 2), (std::vector<std::string>{"10", "9", "2", "1", "0"}));
    EXPECT_EQ(Column(list, 0), (std::vector<std::string>{"4.4.4.4", "5.5.5.5", "3.3.3.3", "2.2.2.2", "1.1.1.1"}));
}

TEST(ResultListSort, RandomMixedTextsSortInOrder) {
    // A fixed seed makes the 4000 generated texts the same on every run, so a failing pair can be
    // reproduced.
    std::mt19937 random(20240517);
    // The pieces mix digits, dots, slashes, letters, spaces and dashes. Generated texts therefore
    // fall near the borders between the address, number, date and plain-text kinds, and zero parts
    // gives the empty text.
    const std::vector<std::string> pieces = {"1", "9", "10", "255", "0", ".", "/", "a", "Z", " ", "-", "..", "12/"};
    auto randomText = [&] {
        std::string text;
        const int parts = std::uniform_int_distribution<int>(0, 6)(random);
        for (int i = 0; i < parts; ++i) {
            text += pieces[std::uniform_int_distribution<size_t>(0, pieces.size() - 1)(random)];
        }
        return text;
    };
    // One hand-written text of each kind, plus the empty text, makes sure every kind is present
    // even if the random draws miss one.
    std::vector<std::string> texts = {"01/02/2005", "31/12/2004", "1.2.3.4", "", "abc", "10", "a.b"};
    for (int i = 0; i < 4000; ++i) {
        texts.push_back(randomText());
    }
    for (bool ascending : {true, false}) {
        CResultListCtrl list;
        ASSERT_TRUE(list.DefineColumns(QStringLiteral("Mixed,100")));
        for (const std::string& text : texts) {
            list.AppendRow({text});
        }
        list.SortByColumn(0, ascending);
        const std::vector<std::string> sorted = Column(list, 0);
        ASSERT_EQ(sorted.size(), texts.size());
        for (size_t i = 1; i < sorted.size(); ++i) {
            // Checking each neighbouring pair against CompareRows is enough to show the whole
            // column is ordered in the requested direction. Equal texts, with order 0, pass either
            // way.
            const int order = CompareRows(sorted[i - 1], sorted[i]);
            ASSERT_TRUE(ascending ? order <= 0 : order >= 0) << '"' << sorted[i - 1] << "\" / \"" << sorted[i] << '"';
        }
        // The permutation check shows sorting neither lost nor duplicated a row.
        EXPECT_TRUE(std::is_permutation(sorted.begin(), sorted.end(), texts.begin()));
    }
}

TEST(RowCompare, IpKeyAndKinds) {
    EXPECT_EQ(IpSortKey("9.1.1.10"), "009001001010");
    EXPECT_EQ(IpSortKey("1234.5"), "1234000000005");
    EXPECT_EQ(IpSortKey("abc"), "000000000abc");
    // An empty text counts as digit text. The date check needs a two-digit day and slashes as
    // separators.
    EXPECT_TRUE(IsDigitText(""));
    EXPECT_FALSE(IsDigitText("12a"));
    EXPECT_TRUE(IsDayMonthYear("01/02/2005"));
    EXPECT_FALSE(IsDayMonthYear("1/02/2005"));
    EXPECT_FALSE(IsDayMonthYear("01-02-2005"));
}

// A list on screen with rows 0..4 whose ports are not in insertion order.
class ResultListClicks : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(list.DefineColumns(kMainColumns));
        // Resizing and showing the list gives the header real section positions, which ClickHeader
        // needs in order to hit a column.
        list.resize(700, 300);
        // The check reads the fixture's running flag at each click, so a test can switch a harvest
        // on and off between clicks.
        list.SetHarvestRunningCheck([this] { return running; });
        // These ports make an ascending port sort give No values 4, 1, 3, 2, 0, because 9 < 80 <
        // 1080 < 3128 < 8080. Insertion order could never pass for a sort.
        const char* ports[] = {"8080", "80", "3128", "1080", "9"};
        for (int i = 0; i < 5; ++i) {
            const std::string address = std::to_string(i + 1) + ".0.0.1";
            list.AppendRow({address, ports[i], std::to_string(i)});
        }
        list.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    }

    void ClickHeader(int column) {
        QHeaderView* header = list.header();
        // The click lands 10 pixels into the section and halfway down the header, in viewport
        // coordinates, which is where mouseClick on the viewport expects them.
        const QPoint at(header->sectionViewportPosition(column) + 10, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    }

    CResultListCtrl list;
    bool running = false;
};

TEST_F(ResultListClicks, ClicksSortFlipAndRestartAscending) {
    struct Step {
        int column;
        int sortedColumn;
        bool ascending;
        std::vector<std::string> numbers;
    };
    // The first click on a column sorts it ascending, and a second click on the same column flips
    // it. A click on another column starts ascending there. Returning to column 1 starts ascending
    // again instead of resuming its old descending state. Each step also checks that the header's
    // arrow matches the list.
    const Step steps[] = {
        {1, 1, true, {"4", "1", "3", "2", "0"}},
        {1, 1, false, {"0", "2", "3", "1", "4"}},
        {2, 2, true, {"0", "1", "2", "3", "4"}},
        {1, 1, true, {"4", "1", "3", "2", "0"}},
    };
    for (const Step& step : steps) {
        ClickHeader(step.column);
        EXPECT_EQ(list.SortedColumn(), step.sortedColumn);
        EXPECT_EQ(list.IsAscending(), step.ascending);
        EXPECT_EQ(list.ArrowHeader()->SortedColumn(), step.sortedColumn);
        EXPECT_EQ(list.ArrowHeader()->IsAscending(), step.ascending);
        EXPECT_EQ(Column(list, 2), step.numbers);
    }
}

TEST_F(ResultListClicks, ClicksIgnoredDuringAHarvest) {
    // While running is true, clicks neither sort nor change the state. The first click after it
    // clears flips column 1 to descending, which shows the ignored clicks were not counted as
    // toggles.
    ClickHeader(1);
    running = true;
    ClickHeader(1);
    ClickHeader(0);
    EXPECT_EQ(list.SortedColumn(), 1);
    EXPECT_TRUE(list.IsAscending());
    EXPECT_EQ(Column(list, 2), (std::vector<std::string>{"4", "1", "3", "2", "0"}));
    running = false;
    ClickHeader(1);
    EXPECT_FALSE(list.IsAscending());
}

TEST_F(ResultListClicks, RowsAfterRemoveAllRowsKeepInsertionOrder) {
    ClickHeader(1);
    list.RemoveAllRows();
    EXPECT_EQ(list.RowCount(), 0);
    EXPECT_EQ(list.model()->rowCount(), 0);
    // After RemoveAllRows, appended rows are not put into sorted place: AppendRow returns the next
    // index, and "9999" stays above "1" even though the port column is still sorted ascending.
    EXPECT_EQ(list.AppendRow({"9.9.9.9", "9999", "0"}), 0);
    EXPECT_EQ(list.AppendRow({"1.1.1.1", "1", "1"}), 1);
    EXPECT_EQ(Column(list, 1), (std::vector<std::string>{"9999", "1"}));
    // The sort state survives, so the next click on the column reverses it.
    EXPECT_EQ(list.SortedColumn(), 1);
    // The click flips column 1 to descending. The rows already happen to be in descending order,
    // so the column reads the same.
    ClickHeader(1);
    EXPECT_EQ(Column(list, 1), (std::vector<std::string>{"9999", "1"}));
    EXPECT_FALSE(list.IsAscending());
}

TEST_F(ResultListClicks, CurrentRowFollowsItsRowThroughASort) {
    // Row 4 holds port 9, the lowest, so the ascending port sort moves it to the top; the current
    // index must move with it rather than stay at row 4.
    list.setCurrentIndex(list.model()->index(4, 0));  // port 9
    list.SortByColumn(1, true);
    EXPECT_EQ(list.currentIndex().row(), 0);
    EXPECT_EQ(list.model()->data(list.currentIndex().siblingAtColumn(1)).toString(), QStringLiteral("9"));
}

TEST(ResultListBatch, RowsReachTheViewAtTheEndOfTheOuterBatch) {
    CResultListCtrl list;
    ASSERT_TRUE(list.DefineColumns(QStringLiteral("A,10;B,10")));
    list.AppendRow({"before"});
    // BeginBatch calls nest. Rows appended inside a batch are counted by RowCount and get their
    // indices at once. The model reports them only after the outermost EndBatch, so after the
    // inner one it still has one row.
    list.BeginBatch();
    list.BeginBatch();
    // A cell beyond the two defined columns is dropped. A row given fewer cells reads empty in the
    // missing ones, as row 0's second column shows.
    EXPECT_EQ(list.AppendRow({"one", "1", "dropped"}), 1);
    EXPECT_EQ(list.AppendRow({"two", "2"}), 2);
    list.EndBatch();
    EXPECT_EQ(list.model()->rowCount(), 1);
    EXPECT_EQ(list.RowCount(), 3);
    list.EndBatch();
    EXPECT_EQ(list.model()->rowCount(), 3);
    EXPECT_EQ(list.model()->data(list.model()->index(2, 1)).toString(), QStringLiteral("2"));
    EXPECT_EQ(list.CellText(0, 1), "");
}

// Cells filled after the rows were sorted land on the stored rows they name, wherever those are
// shown, leave the other rows and columns alone, and the view is told once per call, of no more
// rows than changed.
TEST(ResultListColumnFill, StoredRowsWhereverTheyAreShown) {
    CResultListCtrl list;
    ASSERT_TRUE(list.DefineColumns(kMainColumns));
    // Rows are stored as .3, .1, .2. After the address sort, stored row 2 is shown at row 1, and
    // stored row 0 is shown at row 2.
    for (const char* address : {"10.0.0.3", "10.0.0.1", "10.0.0.2"}) {
        list.AppendRow({address, "80", ""});
    }
    // AddColumns adds a fourth column even though rows exist, which DefineColumns refuses.
    list.AddColumns(QStringLiteral("First seen,150"));
    list.SortByColumn(0, true);
    // StoredIndex maps a shown row back to its insertion position.
    const std::uint32_t second = list.StoredIndex(1);  // 10.0.0.2, stored last
    ASSERT_EQ(second, 2u);
    int told = 0;
    QObject::connect(list.model(), &QAbstractItemModel::dataChanged, [&] { ++told; });
    // Stored index 99 names no row, so it is skipped without disturbing the valid cells.
    const std::pair<std::uint32_t, std::string> cells[] = {{second, "then"}, {0, "now new"}, {99, "no such row"}};
    // All cells of one call produce a single dataChanged, counted by told. A call naming an
    // unknown column changes nothing and emits nothing.
    list.SetStoredColumn(3, cells);
    EXPECT_EQ(Column(list, 3), (std::vector<std::string>{"", "then", "now new"}));
    EXPECT_EQ(Column(list, 0), (std::vector<std::string>{"10.0.0.1", "10.0.0.2", "10.0.0.3"}));
    EXPECT_EQ(told, 1);
    list.SetStoredColumn(7, cells);  // no such column
    EXPECT_EQ(told, 1);

    // One row's cells: the view is told of that row where it is shown, and of nothing else.
    std::vector<std::pair<int, int>> rows;
    QObject::connect(list.model(), &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex& from, const QModelIndex& to) { rows.emplace_back(from.row(), to.row()); });
    const std::string texts[] = {"7", "again"};
    // The texts fill consecutive columns starting at column 2 of the one stored row. The view
    // hears only of shown row 1, as a range from row 1 to row 1.
    list.SetStoredCells(second, 2, texts);
    EXPECT_EQ(list.CellText(1, 2), "7");
    EXPECT_EQ(list.CellText(1, 3), "again");
    EXPECT_EQ(rows, (std::vector<std::pair<int, int>>{{1, 1}}));
}

TEST(ResultListWidths, RestoredOnlyFromAMatchingBlock) {
    // Builds a stored block: a count followed by that many widths, each a little-endian 32-bit
    // integer.
    auto block = [](std::vector<qint32> values) {
        QByteArray bytes;
        for (qint32 v : values) {
            const qint32 little = qToLittleEndian(v);
            bytes.append(reinterpret_cast<const char*>(&little), 4);
        }
        return bytes;
    };
    struct Case {
        const char* name;
        QVariant value;
        std::vector<int> widths;
    };
    const std::vector<int> unchanged = {398, 98, 108};
    // Only a block whose count equals the column count and which holds that many non-negative
    // widths is applied. Absent, empty, wrong-count, truncated and negative blocks all leave the
    // specification widths 398, 98 and 108.
    const Case cases[] = {
        {"matching", block({3, 200, 60, 70}), {200, 60, 70}},
        {"absent", QVariant(), unchanged},
        {"empty", QByteArray(), unchanged},
        {"other count", block({2, 200, 60}), unchanged},
        {"cut short", block({3, 200, 60}), unchanged},
        {"negative width", block({3, 200, -1, 70}), unchanged},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        // Each case gets its own INI file in the temporary directory, so a key set for one case
        // cannot reach another.
        QSettings settings(dir.filePath(QStringLiteral("%1.conf").arg(QLatin1String(c.name))), QSettings::IniFormat);
        if (c.value.isValid()) {
            settings.setValue(QStringLiteral("ListCtrls/1015"), c.value);
        }
        CResultListCtrl list;
        ASSERT_TRUE(list.DefineColumns(kMainColumns));
        list.RestoreColumnWidths(settings);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(list.header()->sectionSize(i), c.widths[i]) << c.name;
        }
        // Restoring must not write anything: the file holds only the key the test set, or none at
        // all.
        EXPECT_EQ(settings.allKeys().size(), c.value.isValid() ? 1 : 0) << "never writes: " << c.name;
    }
}

TEST(ResultListWidths, SerializedWidthsRoundTrip) {
    CResultListCtrl source;
    ASSERT_TRUE(source.DefineColumns(QStringLiteral("A,11;B,22")));
    CResultListCtrl target;
    ASSERT_TRUE(target.DefineColumns(QStringLiteral("A,1;B,2")));
    // Output from SerializeWidths, read by a header with the same column count, restores 11 and 22
    // over 1 and 2. This shows the two functions share one format.
    EXPECT_TRUE(target.ArrowHeader()->RestoreWidths(source.ArrowHeader()->SerializeWidths()));
    EXPECT_EQ(target.header()->sectionSize(0), 11);
    EXPECT_EQ(target.header()->sectionSize(1), 22);
}

}  // namespace
}  // namespace Controls
