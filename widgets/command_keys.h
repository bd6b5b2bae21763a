// Keys for a window's buttons: a shortcut that clicks a button, named in the
// button's tooltip, and Enter or Return on a focused button clicking it (as
// Space does), the way a Windows dialog's buttons take it.
#pragma once

#include <QKeySequence>

class QAbstractButton;
class QWidget;

namespace loomfold {

// While window is active, key clicks button: exactly a click, so that
// nothing happens where a click would do nothing (a disabled button, a
// command that refuses to start). The tooltip becomes the caption without
// its mnemonic, then the key: "保存内容 (Ctrl+S)".
void BindButtonKey(QAbstractButton& button, const QKeySequence& key, QWidget& window);

// Enter and Return (also on the keypad), without other modifiers, click
// the button while it has the focus. A second call does nothing.
void ClickOnEnter(QAbstractButton& button);

}  // namespace loomfold
