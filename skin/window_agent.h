// The mechanics of a skinned window: makes it frameless, puts the title bar
// and the frame around its client area, and answers their requests (move,
// resize, maximize, restore, minimize, close, the window menu).
#pragma once

#include "skin/skin.h"

#include <QAction>
#include <QMargins>
#include <QMenu>
#include <QObject>
#include <QPalette>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <memory>


namespace loomfold::skin {

class SkinEngine;
class TSkinFrame;
class TSkinTitleBar;

class WindowAgent : public QObject {
  Q_OBJECT
 public:
  WindowAgent(QWidget* window, SkinEngine& engine);
  ~WindowAgent() override;

  void Attach();
  // Gives the window its ordinary look back. reparented: the window has
  // become a child widget; its window type stays as it now is.
  void Detach(bool reparented = false);

  QWidget* Window() const { return window_; }
  TSkinTitleBar* TitleBar() const { return title_bar_; }
  TSkinFrame* Frame() const { return frame_; }
  QMenu* Menu() const { return menu_; }  // nullptr until first opened
  // What the skin adds around the client area.
  QMargins FrameMargins() const { return added_; }

  void Close();
  void Minimize();
  void Maximize();
  void Restore();
  void ToggleMaximize();
  bool CanMaximize() const;
  bool CanMinimize() const;
  bool CanClose() const;
  // The directions in which a drag at the border can resize the window.
  Qt::Orientations ResizeDirections() const;
  bool Resizable() const;

  void OpenMenu(const QPoint& global_pos);
  void OpenMenuAtTitle();

  // Move and Size of the window menu: the arrow keys move the window, or
  // resize it at its right and bottom edges; Enter keeps, Esc undoes.
  enum class KeyboardMode { kNone, kMove, kSize };
  void BeginKeyboard(KeyboardMode mode);
  KeyboardMode Keyboard() const { return keyboard_; }

  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void SetFlags(Qt::WindowFlags flags);
  void Layout();
  void CheckConstraints();
  QSize Grow(QSize size) const;
  QSize Shrink(QSize size) const;
  // The size nearest to wanted that the window's limits and size increment
  // allow, changed only in the given directions.
  QSize AllowedSize(QSize wanted, QSize current, Qt::Orientations directions) const;
  void UpdateMenu();
  void EndKeyboard(bool keep);
  bool KeyboardKey(QKeyEvent* event);

  void StartMove(const QPoint& press_global, const QPoint& global);
  void ContinueMove(const QPoint& global);
  void StartResize(Qt::Edges edges, const QPoint& global);
  void ContinueResize(const QPoint& global);

  QPointer<QWidget> window_;
  SkinEngine& engine_;
  std::shared_ptr<const Skin> skin_;
  QPointer<TSkinTitleBar> title_bar_;
  QPointer<TSkinFrame> frame_;
  QPointer<QMenu> menu_;
  QAction* restore_action_ = nullptr;
  QAction* move_action_ = nullptr;
  QAction* size_action_ = nullptr;
  QAction* minimize_action_ = nullptr;
  QAction* maximize_action_ = nullptr;
  QAction* close_action_ = nullptr;
  bool attached_ = false;

  struct Saved {
    Qt::WindowFlags flags;
    QMargins margins;
    QSize min, max, base;
    bool had_palette = false;
    QPalette palette;
  } saved_;
  QMargins added_;
  QSize applied_min_, applied_max_, applied_base_;

  // Our own move and resize, where the platform will not do them.
  bool moving_ = false;
  QPoint move_offset_;
  bool resizing_ = false;
  Qt::Edges resize_edges_;
  QPoint resize_press_;
  QRect resize_start_;

  KeyboardMode keyboard_ = KeyboardMode::kNone;
  QRect keyboard_start_;
};

}  // namespace loomfold::skin
