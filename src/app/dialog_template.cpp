// The main window's controls, Enter rule and tooltip texts.
#include "app/dialog_template.h"

#include <algorithm>
#include <array>

namespace App {
namespace {

// Twelve controls in tab order, each placed as x, y, width, height in dialog units inside the 395
// by 280 client area; the rightmost reach 393, as with the banner (2 + 391) and the progress bar
// (365 + 28).
constexpr std::array<ControlTemplate, 12> kControls{{
    {IdBanner, ControlKind::Banner, "", {2, 7, 391, 36}},
    {IdFind, ControlKind::ImageButton, "Find", {2, 48, 46, 21}},
    {IdSave, ControlKind::ImageButton, "Save", {51, 48, 49, 21}},
    {IdUpdate, ControlKind::ImageButton, "Update", {102, 48, 51, 21}},
    {IdFeedback, ControlKind::ImageButton, "Feedback", {155, 48, 57, 21}},
    {IdSeoTool, ControlKind::ImageButton, "SEO Tool", {215, 48, 43, 21}},
    {IdAbout, ControlKind::ImageButton, "About", {260, 48, 43, 21}},
    {IdProxyNumber, ControlKind::NumberEdit, "", {307, 49, 27, 20}},
    {IdAllProxyNumber, ControlKind::NumberEdit, "", {336, 49, 27, 20}},
    {IdProgress, ControlKind::ProgressBar, "", {365, 49, 28, 20}},
    {IdResultList, ControlKind::ResultList, "", {2, 74, 354, 193}},
    {IdExit, ControlKind::ImageButton, "Exit", {344, 271, 27, 8}},
}};

// Pairs a control id with its RTF tooltip text.
struct Tip {
    int id;
    const char* text;
};

// Nine tips: the banner, the progress bar and the result list have none, and TipText gives them an
// empty string.
constexpr std::array<Tip, 9> kTips{{
    {IdFind,
     "{{\\b Find Proxy}: it will find and extract thousands of proxy servers from internet in about 10 seconds. "
     "\\par \\par Duplicate proxy, Government, Military and Planet lab IP will be removed automatically.}"},
    {IdSave,
     "{{\\b Save Proxy}: it will save all the proxy servers to a pure(.txt) file. \\par Format: one proxy one line. "
     "\\par 66.1.6.8:80 \\par 205.2.6.8:3128 \\par ... \\par }"},
    {IdSeoTool,
     "{{\\b SEO Tool}: search engine tools of the Harvora makers: see where your web site ranks, who links to it "
     "and which keywords bring visitors.}"},
    {IdExit, "{{\\b Exit}: Close and exit Harvora.}"},
    {IdUpdate, "{{\\b Update}: Check if has new version of Harvora.}"},
    {IdAbout, "{{\\b About}: The version of Harvora and the makers' web site.}"},
    {IdProxyNumber,
     "{{\\b Proxy Number}: All The number of proxy servers that have been extracted. No Duplicate. Government, "
     "Military and Planet lab IP have been removed automatically.}"},
    {IdAllProxyNumber,
     "{{\\b All Proxy Number}: All The number of proxy servers that have been leeched. But Duplicate, Government, "
     "Military and Planet lab IP still have not been removed.}"},
    {IdFeedback, "{{\\b Feedback}: If you has any question or suggestion, just tell us.}"},
}};

}  // namespace

// The span views static storage, so it stays valid for the whole run.
std::span<const ControlTemplate> DialogTemplate() {
    return kControls;
}

bool EnterPresses(int controlId) {
    // Feedback is not listed, so Enter on it does nothing, while the other image buttons take it.
    constexpr std::array kPressedByEnter{IdFind, IdSave, IdSeoTool, IdUpdate, IdAbout, IdExit};
    return std::find(kPressedByEnter.begin(), kPressedByEnter.end(), controlId) != kPressedByEnter.end();
}

const char* TipText(int controlId) {
    // Linear search over the nine entries; the first matching id wins, and an id with no entry
    // gets "".
    const auto tip = std::find_if(kTips.begin(), kTips.end(), [controlId](const Tip& t) { return t.id == controlId; });
    return tip == kTips.end() ? "" : tip->text;
}

}  // namespace App
