// A combo box whose closed text, when wider than the box, ends in "…"
// instead of being cut off; the open list shows every text whole.
#pragma once

#include <QComboBox>

namespace loomfold {

class ElidingComboBox : public QComboBox {
 public:
  using QComboBox::QComboBox;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace loomfold
