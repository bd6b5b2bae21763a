// A label that acts as a web link: hand cursor, underlined while the mouse is
// over it, clicked by a left click, and pressable through accessibility.
#pragma once

#include <QLabel>

namespace loomfold {

class LinkLabel : public QLabel {
  Q_OBJECT
 public:
  explicit LinkLabel(QWidget* parent = nullptr);

 signals:
  void clicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void SetUnderlined(bool underlined);

  bool pressed_ = false;
};

}  // namespace loomfold
