// The window menu of a skinned window (title-bar icon, right click on the
// title bar, Alt+Space), and the Move and Size it offers from the keyboard.
#pragma once

#include "skin/skin.h"

#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QStyle>

#include <memory>

class QAction;
class QKeyEvent;
class QPoint;

namespace loomfold::skin {

class WindowAgent;

class WindowMenu : public QObject {
  Q_OBJECT
 public:
  // style: the one the menu is drawn in, with the skin's images on its
  // items; nullptr for the ordinary look.
  WindowMenu(WindowAgent& agent, std::shared_ptr<const Skin> skin, QStyle* style);
  ~WindowMenu() override;

  // Opens the menu at global_pos with the items of the window's own system
  // menu, enabled as they apply to the window now.
  void Open(const QPoint& global_pos);
  void Close();
  void Destroy();
  QMenu* Menu() const { return menu_; }  // nullptr until first opened

 private:
  void Create();
  void Update();

  WindowAgent& agent_;
  std::shared_ptr<const Skin> skin_;
  QPointer<QStyle> style_;
  QPointer<QMenu> menu_;
  QAction* restore_ = nullptr;
  QAction* move_ = nullptr;
  QAction* size_ = nullptr;
  QAction* minimize_ = nullptr;
  QAction* maximize_ = nullptr;
  QAction* separator_ = nullptr;
  QAction* close_ = nullptr;
};

// Move and Size of the window menu: the arrow keys move the window, or
// resize it at its right and bottom edges; Enter keeps, Esc undoes.
enum class KeyboardMode { kNone, kMove, kSize };

class KeyboardMoveSize : public QObject {
  Q_OBJECT
 public:
  explicit KeyboardMoveSize(WindowAgent& agent) : agent_(agent) {}

  void Begin(KeyboardMode mode);
  // keep: the window stays where the keys took it; else it goes back.
  void End(bool keep);
  KeyboardMode Mode() const { return mode_; }

  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool Key(QKeyEvent* event);

  WindowAgent& agent_;
  KeyboardMode mode_ = KeyboardMode::kNone;
  QRect start_;
  QPointer<QWidget> grabber_;
};

}  // namespace loomfold::skin
