// The mechanics of a skinned window: makes it frameless, puts the title bar
// and the frame around its client area, and answers their requests (move,
// resize, maximize, restore, minimize, close, the window menu).
#pragma once

#include "skin/options.h"
#include "skin/skin.h"
#include "skin/title_bar.h"
#include "skin/window_frame.h"
#include "skin/window_menu.h"

#include <QMargins>
#include <QObject>
#include <QPalette>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <memory>

namespace loomfold::skin {

class WindowAgent : public QObject {
  Q_OBJECT
 public:
  // menu_style draws the window menu; options must outlive the agent.
  WindowAgent(QWidget* window, const Options& options, std::shared_ptr<const Skin> skin,
              QStyle* menu_style);
  ~WindowAgent() override;

  void Attach();
  // Gives the window its ordinary look back. reparented: the window has
  // become a child widget; its window type stays as it now is.
  void Detach(bool reparented = false);

  QWidget* Window() const { return window_; }
  TitleBar* Bar() const { return title_bar_; }
  WindowFrame* Frame() const { return frame_; }
  QMenu* Menu() const { return menu_.Menu(); }  // nullptr until first opened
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

  // Move and Size of the window menu, from the keyboard.
  void BeginKeyboard(KeyboardMode mode) { keyboard_.Begin(mode); }

  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class WindowAgentTestPeer;

  void SetFlags(Qt::WindowFlags flags);
  void Layout();
  void UpdateResizable();
  QSize Grow(QSize size) const;
  QSize Shrink(QSize size) const;

  void StartMove(const QPoint& press_global, const QPoint& global);
  void ContinueMove(const QPoint& global);
  void StartResize(Qt::Edges edges, const QPoint& global);
  void ContinueResize(const QPoint& global);

  QPointer<QWidget> window_;
  const Options& options_;
  std::shared_ptr<const Skin> skin_;
  QPointer<TitleBar> title_bar_;
  QPointer<WindowFrame> frame_;
  WindowMenu menu_;
  KeyboardMoveSize keyboard_;
  bool attached_ = false;
  // The window states how it is sized; its limits are not the agent's.
  bool has_policy_ = false;

  struct Saved {
    Qt::WindowFlags flags;
    QMargins margins;
    QSize min, max, base;
    bool had_palette = false;
    QPalette palette;
  } saved_;
  QMargins added_;

  // Our own move and resize, where the platform will not do them.
  bool moving_ = false;
  QPoint move_offset_;
  bool resizing_ = false;
  Qt::Edges resize_edges_;
  QPoint resize_press_;
  QRect resize_start_;
};

}  // namespace loomfold::skin
