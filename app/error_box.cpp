#include "app/error_box.h"

#include "app/branding.h"
#include "shell/focus_return.h"

#include <QApplication>
#include <QMessageBox>

#include <new>

namespace loomfold {

QString ErrorBoxText(const QString& message) {
  // "Disk full" gains a dot, while "Stop!" stays as it is, since "!" is U+0021.
  if (!message.isEmpty() && message.back().unicode() > u'.') return message + u'.';
  return message;
}

QString CurrentExceptionMessage() {
  try {
    // Rethrowing with no exception in flight would call std::terminate. std::bad_alloc is caught
    // before its base std::exception, whose what() text depends on the library.
    throw;
  } catch (const std::bad_alloc&) {
    return QStringLiteral("Out of memory");
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("Unknown error");
  }
}

namespace {

void SetUpErrorBox(QMessageBox& box) {
  box.setObjectName(QStringLiteral("ErrorBox"));
  // The message carries paths as the user typed them; none is markup.
  box.setTextFormat(Qt::PlainText);
  box.setWindowModality(Qt::ApplicationModal);
}

QWidget* ErrorBoxParent(QWidget* owner) {
  QWidget* parent = QApplication::activeWindow();
  return parent != nullptr ? parent : owner;
}

}  // namespace

void ShowErrorBox(const QString& message, QWidget* owner) {
  QMessageBox box(QMessageBox::Critical, ApplicationTitle(), ErrorBoxText(message),
                  QMessageBox::Ok, ErrorBoxParent(owner));
  SetUpErrorBox(box);
  const FocusReturn focus(box.parentWidget());
  box.exec();
}

QWidget* OpenErrorBox(const QString& message, QWidget* owner) {
  auto* box = new QMessageBox(QMessageBox::Critical, ApplicationTitle(), ErrorBoxText(message),
                              QMessageBox::Ok, ErrorBoxParent(owner));
  box->setAttribute(Qt::WA_DeleteOnClose);
  SetUpErrorBox(*box);
  ReturnFocusAfter(*box, box->parentWidget());
  // Shown, not exec'ed: no event loop of its own. (open() would make it
  // modal to its window only.)
  box->show();
  return box;
}

}  // namespace loomfold
