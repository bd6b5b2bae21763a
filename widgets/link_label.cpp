#include "widgets/link_label.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QMouseEvent>

namespace loomfold {

namespace {

// Screen readers see the label as a link they can press.
class LinkLabelAccessible : public QAccessibleWidget {
 public:
  explicit LinkLabelAccessible(LinkLabel* label) : QAccessibleWidget(label, QAccessible::Link) {}

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) {
      const QString name = widget()->accessibleName();
      return name.isEmpty() ? static_cast<const QLabel*>(widget())->text() : name;
    }
    return QAccessibleWidget::text(t);
  }
  QStringList actionNames() const override { return {QAccessibleActionInterface::pressAction()}; }
  void doAction(const QString& action) override {
    if (action == QAccessibleActionInterface::pressAction()) {
      emit static_cast<LinkLabel*>(widget())->clicked();
    }
  }
};

QAccessibleInterface* LinkLabelAccessibleFactory(const QString& key, QObject* object) {
  if (key == QLatin1String(LinkLabel::staticMetaObject.className())) {
    if (auto* label = qobject_cast<LinkLabel*>(object)) return new LinkLabelAccessible(label);
  }
  return nullptr;
}

void InstallAccessibleFactory() {
  static bool installed = false;
  if (!installed) {
    QAccessible::installFactory(LinkLabelAccessibleFactory);
    installed = true;
  }
}

}  // namespace

LinkLabel::LinkLabel(QWidget* parent) : QLabel(parent) {
  InstallAccessibleFactory();
  setCursor(Qt::PointingHandCursor);
  setTextFormat(Qt::PlainText);
}

void LinkLabel::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    pressed_ = true;
    event->accept();
    return;
  }
  QLabel::mousePressEvent(event);
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && pressed_) {
    pressed_ = false;
    event->accept();
    // Like a button: releasing outside the label cancels the click.
    if (rect().contains(event->position().toPoint())) emit clicked();
    return;
  }
  QLabel::mouseReleaseEvent(event);
}

void LinkLabel::enterEvent(QEnterEvent* event) {
  SetUnderlined(true);
  QLabel::enterEvent(event);
}

void LinkLabel::leaveEvent(QEvent* event) {
  SetUnderlined(false);
  QLabel::leaveEvent(event);
}

void LinkLabel::SetUnderlined(bool underlined) {
  // Only the underline is set, so the rest of the font still follows the window's.
  QFont font;
  if (underlined) font.setUnderline(true);
  setFont(font);
}

}  // namespace loomfold
