// The error box: how an error that escapes a command handler is shown.
#pragma once

#include <QString>

#include <exception>

class QWidget;

namespace loomfold {

// The box's text: the message, plus "." when it is not empty and its last
// character's code is above that of "." (U+002E).
[[nodiscard]] QString ErrorBoxText(const QString& message);

// Shows the modal error box: caption "Loomfold", the critical icon, one OK
// button, owned by the active window (owner when no window is active).
void ShowErrorBox(const QString& message, QWidget* owner);
// The same box, opened and not waited for; it deletes itself when closed.
[[nodiscard]] QWidget* OpenErrorBox(const QString& message, QWidget* owner);

// The message of the exception being handled; call only inside a catch block.
[[nodiscard]] QString CurrentExceptionMessage();

// Runs a command handler so that nothing it throws reaches Qt's event loop:
// an exception is shown in the error box and the program goes on.
template <typename Handler>
void RunGuarded(QWidget* owner, Handler&& handler) noexcept {
  try {
    try {
      handler();
    } catch (...) {
      ShowErrorBox(CurrentExceptionMessage(), owner);
    }
  } catch (...) {
    // Not even the box could be shown (out of memory, say); the program goes on.
  }
}

}  // namespace loomfold
