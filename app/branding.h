// How the program presents itself: its title, icon and window font.
#pragma once

#include <QString>

class QFont;
class QIcon;

namespace loomfold {

// "Loomfold": the caption of every message box.
[[nodiscard]] QString ApplicationTitle();

// The program's icon ("MAINICON") at 16, 32, 48 and 256 pixels.
[[nodiscard]] QIcon MainIcon();

// The window font: a CJK-capable sans font at the pixel size of Tahoma 8 pt
// at 96 dpi (11 px).
[[nodiscard]] QFont WindowFont();

}  // namespace loomfold
