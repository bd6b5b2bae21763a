#include "widgets/eliding_combo_box.h"

#include <QStyleOptionComboBox>
#include <QStylePainter>

namespace loomfold {

QString ElidingComboBox::ClosedText() const {
  const QVariant closed =
      currentIndex() >= 0 ? itemData(currentIndex(), kClosedTextRole) : QVariant();
  return closed.isValid() ? closed.toString() : currentText();
}

// As QComboBox paints itself, with the text elided to its field.
void ElidingComboBox::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  painter.setPen(palette().color(QPalette::Text));
  QStyleOptionComboBox option;
  initStyleOption(&option);
  painter.drawComplexControl(QStyle::CC_ComboBox, option);
  const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
  option.currentText = fontMetrics().elidedText(ClosedText(), Qt::ElideRight, field.width());
  painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

}  // namespace loomfold
