#include "app/error_box.h"

#include "app/branding.h"
#include "shell/focus_return.h"

#include <QApplication>
#include <QMessageBox>

#include <new>

namespace loomfold {

QString ErrorBoxText(const QString& message) {
  if (!message.isEmpty() && message.back().unicode() > u'.') return message + u'.';
  return message;
}

QString CurrentExceptionMessage() {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return QStringLiteral("Out of memory");
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("Unknown error");
  }
}

void ShowErrorBox(const QString& message, QWidget* owner) {
  QWidget* parent = QApplication::activeWindow();
  if (parent == nullptr) parent = owner;
  QMessageBox box(QMessageBox::Critical, ApplicationTitle(), ErrorBoxText(message),
                  QMessageBox::Ok, parent);
  box.setObjectName(QStringLiteral("ErrorBox"));
  // The message carries paths as the user typed them; none is markup.
  box.setTextFormat(Qt::PlainText);
  box.setWindowModality(Qt::ApplicationModal);
  const FocusReturn focus(parent);
  box.exec();
}

}  // namespace loomfold
