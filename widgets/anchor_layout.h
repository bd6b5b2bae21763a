// A layout that keeps controls where the designer put them while its widget
// has the designed size, and lets chosen ones follow its right and bottom
// edges when it grows (the main window maximized).
#pragma once

#include <QLayout>
#include <QRect>
#include <QSize>

#include <vector>

namespace loomfold {

class AnchorLayout : public QLayout {
  Q_OBJECT
 public:
  // How a control follows the widget's size.
  enum Follow : unsigned {
    kStays = 0,
    kRight = 1u << 0,   // keeps its distance to the right edge
    kBottom = 1u << 1,  // keeps its distance to the bottom edge
    kWider = 1u << 2,   // grows with the width
    kTaller = 1u << 3,  // grows with the height
  };

  // area: the widget whose size the controls follow, designed at designed_size.
  AnchorLayout(QWidget* area, QSize designed_size);
  ~AnchorLayout() override;
  AnchorLayout(const AnchorLayout&) = delete;
  AnchorLayout& operator=(const AnchorLayout&) = delete;

  // The control may sit at any depth below the area (inside a group box, on
  // a page) and stays where it is in the widget tree; its present geometry
  // is taken as the designed one.
  void AddAnchored(QWidget* control, unsigned follow);
  // While foot is shown, it takes its height (its size hint's) from the
  // bottom of the anchored control and sits there, as wide as the control;
  // nothing else moves. foot is a sibling of the control.
  void AddFoot(QWidget* control, QWidget* foot);

  void addItem(QLayoutItem* item) override;
  [[nodiscard]] QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  [[nodiscard]] int count() const override;
  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSize() const override;
  void setGeometry(const QRect& rect) override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Anchor {
    QLayoutItem* item;
    QRect designed;
    unsigned follow;
    QWidget* foot = nullptr;
  };

  QSize designed_size_;
  QRect laid_out_;  // the rectangle last laid out in
  std::vector<Anchor> anchors_;
};

}  // namespace loomfold
