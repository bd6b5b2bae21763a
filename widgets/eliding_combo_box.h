// A combo box whose closed text, when wider than the box, ends in "…"
// instead of being cut off; the open list shows every text whole. An item
// may give a shorter text for the closed box in kClosedTextRole.
#pragma once

#include <QComboBox>

namespace loomfold {

class ElidingComboBox : public QComboBox {
 public:
  using QComboBox::QComboBox;

  // An item's text while the box is closed (a QString); without it, the
  // item's own text.
  static constexpr int kClosedTextRole = Qt::UserRole + 100;

  // What the closed box shows of the current item, before any eliding.
  [[nodiscard]] QString ClosedText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace loomfold
