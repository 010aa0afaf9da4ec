// The result list's sort orders.
#include "controls/row_compare.h"

#include <algorithm>
#include <cstring>

namespace Controls {
namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

int Sign(int v) {
    return (v > 0) - (v < 0);
}

void AppendPadded(std::string& key, std::string_view part) {
    if (part.size() < 3) {
        key.append(3 - part.size(), '0');
    }
    key.append(part);
}

// Callers pass only positions that IsDayMonthYear has already checked as digits.
int TwoDigits(std::string_view text, size_t at) {
    return (text[at] - '0') * 10 + (text[at + 1] - '0');
}

// Digits compared by value however many there are: without leading zeros a longer number is
// the larger one, and numbers of one length compare digit by digit.
int CompareDigitStrings(const std::string& a, const std::string& b) {
    // MakeSortKey strips leading zeros first, so "007" and "7" reach here as the same key and tie.
    if (a.size() != b.size()) {
        return a.size() < b.size() ? -1 : 1;
    }
    return Sign(a.compare(b));
}

}  // namespace

bool IsDigitText(std::string_view text) {
    return std::all_of(text.begin(), text.end(), IsDigit);
}

bool IsDayMonthYear(std::string_view text) {
    if (text.size() != 10 || text[2] != '/' || text[5] != '/') {
        return false;
    }
    for (size_t i : {0, 1, 3, 4, 6, 7, 8, 9}) {
        if (!IsDigit(text[i])) {
            return false;
        }
    }
    return true;
}

std::string IpSortKey(std::string_view text) {
    std::string key;
    key.reserve(12);
    // Three dotted parts are cut off, and each missing dot adds "000" before the remainder becomes
    // the last part: "10.2" gives "010", "000", "000", then "002".
    for (int i = 0; i < 3; ++i) {
        const size_t dot = text.find('.');
        if (dot == std::string_view::npos) {
            AppendPadded(key, {});
            continue;
        }
        AppendPadded(key, text.substr(0, dot));
        text.remove_prefix(dot + 1);
    }
    AppendPadded(key, text);
    return key;
}

SortKind ClassifyText(std::string_view text) {
    // A dot anywhere makes a text an address, and this is checked first, so "3.5" and "v1.2" both
    // sort as addresses.
    if (text.find('.') != std::string_view::npos) {
        return SortKind::Address;
    }
    // The empty text has no dot and counts as digits, so it sorts as a number with an empty key,
    // below every other number.
    if (IsDigitText(text)) {
        return SortKind::Number;
    }
    if (IsDayMonthYear(text)) {
        return SortKind::Date;
    }
    return SortKind::Text;
}

SortKey MakeSortKey(std::string_view text) {
    SortKey key;
    key.kind = ClassifyText(text);
    switch (key.kind) {
        case SortKind::Address:
            key.key = IpSortKey(text);
            break;
        case SortKind::Number:
            // find_first_not_of gives npos for all zeros, and the min then strips the whole text,
            // so "000", "0" and "" share one empty key.
            text.remove_prefix(std::min(text.find_first_not_of('0'), text.size()));
            key.key = text;
            break;
        case SortKind::Date:
            // "25/12/2023" gives (20*100+23)*10000 + 12*100 + 25 = 20231225, so integer order is
            // date order.
            key.date =
                (TwoDigits(text, 6) * 100 + TwoDigits(text, 8)) * 10000 + TwoDigits(text, 3) * 100 + TwoDigits(text, 0);
            break;
        case SortKind::Text:
            key.key = text;
            break;
    }
    return key;
}

int CompareKeys(const SortKey& a, const SortKey& b) {
    // Mixed kinds follow the enum order: every address comes before every number, numbers before
    // dates, and dates before text.
    if (a.kind != b.kind) {
        return a.kind < b.kind ? -1 : 1;
    }
    switch (a.kind) {
        case SortKind::Address:
            // Keys of digits collate as their bytes, so a byte comparison keeps the locale's order
            // of well-formed addresses and stays fast for long lists.
            return Sign(a.key.compare(b.key));
        case SortKind::Number:
            return CompareDigitStrings(a.key, b.key);
        case SortKind::Date:
            // Dates have at most eight digits, so the difference fits in an int.
            return Sign(a.date - b.date);
        case SortKind::Text:
            // Collates by the C library's current locale.
            return Sign(std::strcoll(a.key.c_str(), b.key.c_str()));
    }
    return 0;
}

int CompareRows(std::string_view a, std::string_view b) {
    return CompareKeys(MakeSortKey(a), MakeSortKey(b));
}

}  // namespace Controls
