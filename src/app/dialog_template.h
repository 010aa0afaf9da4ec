// The main window's layout as data: every control with its id, kind, text and place in dialog
// units, in tab order, and the texts of the window.
#pragma once

#include <QRect>
#include <QSize>

#include <span>

namespace App {

// Control ids, as the harvest and the settings know them.
enum ControlId : int {
    IdExit = 1,
    IdFind = 1000,
    IdSave = 1001,
    IdProxyNumber = 1003,
    IdBanner = 1004,
    IdSeoTool = 1006,
    IdProgress = 1007,
    IdUpdate = 1008,
    IdResultList = 1015,
    IdAbout = 1016,
    IdAllProxyNumber = 1018,
    IdFeedback = 1021,
};

enum class ControlKind { Banner, ImageButton, NumberEdit, ProgressBar, ResultList };

struct ControlTemplate {
    int id;
    ControlKind kind;
    const char* text;  // caption of a button, empty otherwise
    QRect units;       // place and size in dialog units
};

// The dialog's client size in dialog units.
inline constexpr QSize kTemplateUnits{395, 280};

// The font the units are measured in; a close sans-serif face stands in where it is missing.
inline constexpr const char* kDialogFontFamily = "Verdana";
inline constexpr int kDialogFontPoints = 7;

inline constexpr const char* kWindowTitle = "Harvora Enterprise Edition";
inline constexpr const char* kAboutEntryText = "&About Harvora Enterprise Edition...";
inline constexpr const char* kColumnSpec = "                  Proxy,398;  Port,98;  No,108";

// The controls in tab order.
[[nodiscard]] std::span<const ControlTemplate> DialogTemplate();

// Whether Enter pressed while the control has the focus presses it; elsewhere Enter does
// nothing, so it never ends the window through its hidden default button.
[[nodiscard]] bool EnterPresses(int controlId);

// The tooltip of a control (RTF); empty when it has none.
[[nodiscard]] const char* TipText(int controlId);

}  // namespace App
