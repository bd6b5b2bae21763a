// What the skin engine is told: which kinds of control take the skin, whether
// caption buttons show hints, and the skin data to draw with; and how a
// single window or control keeps its ordinary look.
#pragma once

#include <QByteArray>
#include <QFlags>
#include <QList>

#include "skin/scoped_default.h"

class QWidget;

namespace loomfold::skin {

// The kinds of control that can take the skin.
enum class ControlKind : unsigned {
  kButtons = 1u << 0,     // push buttons
  kEdits = 1u << 1,       // line edits
  kScrollBars = 1u << 2,  // scroll bars, those of scroll areas included
  kGroupBoxes = 1u << 3,
  kTabs = 1u << 4,  // tab widgets and their tab bars
  kStatusBars = 1u << 5,
  kWindowMenu = 1u << 6,  // the window menu, drawn and with its images
  kComboBoxes = 1u << 7,  // drawn as a line edit with a scroll bar's arrow button
  kCheckBoxes = 1u << 8,  // the box drawn as a line edit, the mark in its text colour
};
Q_DECLARE_FLAGS(ControlKinds, ControlKind)
Q_DECLARE_OPERATORS_FOR_FLAGS(ControlKinds)

inline constexpr ControlKinds kAllControlKinds = {
    ControlKind::kButtons,    ControlKind::kEdits,      ControlKind::kScrollBars,
    ControlKind::kGroupBoxes, ControlKind::kTabs,       ControlKind::kStatusBars,
    ControlKind::kWindowMenu, ControlKind::kComboBoxes, ControlKind::kCheckBoxes,
};

// A class from outside Qt Widgets whose widgets (and those of subclasses)
// are skinned as one of the kinds above.
struct ForeignControl {
  QByteArray class_name;
  ControlKind kind;
};

// The skin of the stream built into the program.
QByteArray BuiltInSkinStream();
// The classes from outside Qt Widgets that Loomfold's windows use.
QList<ForeignControl> DefaultForeignControls();

struct Options {
  // Whether windows are skinned at all.
  bool active = true;
  ControlKinds controls = kAllControlKinds;
  QList<ForeignControl> foreign_controls = DefaultForeignControls();
  // Caption buttons show hints.
  bool caption_button_hints = true;
  // Print-preview windows are skinned too.
  bool print_preview = true;
  // A 32-bit little-endian byte count followed by that many bytes of skin
  // data. Data that does not parse gives no skin: nothing is skinned.
  QByteArray skin_stream = BuiltInSkinStream();
};

// The options a new engine starts with: the program's own, unless a test
// replaced them for a scope with ScopedDefaultOptions.
const Options& DefaultOptions();

class ScopedDefaultOptions : public ScopedDefault<Options> {
 public:
  explicit ScopedDefaultOptions(Options replacement);
};

// The Tag that keeps a window or control out of the skin: its ordinary look
// stays. A scroll bar follows its scroll area, a tab bar its tab widget.
inline constexpr int kExcludeTag = 99;
void ExcludeFromSkin(QWidget& widget);
bool IsExcludedFromSkin(const QWidget& widget);

}  // namespace loomfold::skin
