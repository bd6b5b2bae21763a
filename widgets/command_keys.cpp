#include "widgets/command_keys.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QPointer>
#include <QRegularExpression>
#include <QShortcut>

namespace loomfold {

namespace {

class EnterClicks final : public QObject {
 public:
  explicit EnterClicks(QAbstractButton& button) : QObject(&button), button_(button) {
    button.installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != &button_ || event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
    if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
    if (key->isAutoRepeat()) return true;
    button_.click();
    return true;
  }

 private:
  QAbstractButton& button_;
};

}  // namespace

void BindButtonKey(QAbstractButton& button, const QKeySequence& key, QWidget& window) {
  auto* shortcut = new QShortcut(key, &window);
  shortcut->setContext(Qt::WindowShortcut);
  QObject::connect(shortcut, &QShortcut::activated, &button,
                   [target = QPointer<QAbstractButton>(&button)] {
                     if (target != nullptr && target->isEnabled() && target->isVisible()) target->click();
                   });
  QString caption = button.text();
  caption.remove(QRegularExpression(QStringLiteral("&(?!&)")));
  button.setToolTip(caption + QStringLiteral(" (") + key.toString(QKeySequence::NativeText) +
                    QStringLiteral(")"));
}

void ClickOnEnter(QAbstractButton& button) {
  for (QObject* child : button.children()) {
    if (dynamic_cast<EnterClicks*>(child) != nullptr) return;
  }
  new EnterClicks(button);
}

}  // namespace loomfold
