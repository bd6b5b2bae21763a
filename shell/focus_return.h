// Keyboard focus across a modal dialog.
#pragma once

#include <QPointer>
#include <QWidget>

namespace loomfold {

// Lives while a modal dialog over owner's window is open: it notes the
// widget of that window that has the keyboard focus (the button that opened
// the dialog, as a rule) and gives the focus back to it when it ends, after
// the dialog has closed. The window may get the keyboard back only later,
// when the display server activates it again; the focus then goes to that
// widget, whatever moved the window's focus meanwhile. A widget that has
// gone, or that is hidden or disabled by then, is left alone.
class FocusReturn {
 public:
  explicit FocusReturn(QWidget* owner);
  ~FocusReturn();
  FocusReturn(const FocusReturn&) = delete;
  FocusReturn& operator=(const FocusReturn&) = delete;

 private:
  QPointer<QWidget> widget_;
};

// The same for a dialog that is shown rather than exec'ed: the focus goes
// back to the widget of owner's window that has it now once dialog is
// destroyed.
void ReturnFocusAfter(QWidget& dialog, QWidget* owner);

}  // namespace loomfold
