// The title bar of a skinned window with its caption buttons and their
// hints. It paints and emits requests, which WindowAgent answers; only a drag
// it hands to the platform's own move where the platform has one.
#pragma once

#include "skin/caption_hint.h"
#include "skin/skin.h"
#include "skin/window_chrome.h"

#include <QAbstractButton>
#include <QWidget>

#include <memory>

namespace loomfold::skin {

class CaptionButton : public QAbstractButton {
  Q_OBJECT
 public:
  CaptionButton(CaptionButtonKind kind, std::shared_ptr<const Skin> skin, QWidget* parent);
  CaptionButtonKind Kind() const { return kind_; }
  void SetKind(CaptionButtonKind kind);
  QSize sizeHint() const override;

 signals:
  void Rested(CaptionButton* button);
  void Left();

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;

 private:
  CaptionButtonKind kind_;
  std::shared_ptr<const Skin> skin_;
};

class TitleBar : public WindowChrome {
  Q_OBJECT
 public:
  // window is the skinned window that the title bar sits in; buttons follow
  // its window flags.
  TitleBar(QWidget* window, std::shared_ptr<const Skin> skin, bool hints);

  // Shows Restore instead of Maximize while the window is maximized, and
  // greys buttons that do not apply.
  void UpdateState();
  CaptionButton* Button(CaptionButtonKind kind) const;  // nullptr if absent
  CaptionHint* Hint() const { return hint_; }             // nullptr without hints
  QRect IconRect() const;
  QString Caption() const;

 signals:
  void CloseRequested();
  void MinimizeRequested();
  void MaximizeRequested();
  void RestoreRequested();
  void DoubleClicked();                 // on the bar itself
  void IconDoubleClicked();
  void MenuRequested(const QPoint& global_pos);
  // The pointer went far enough from where it was pressed to be a drag that
  // the platform did not take over as a move of its own.
  void DragStarted(const QPoint& press_global_pos, const QPoint& global_pos);
  void DragMoved(const QPoint& global_pos);
  void DragFinished();

 protected:
  // Over the bar: the window's icon and its caption.
  void PaintOver(QPainter& painter, SkinState state) override;
  // The buttons at the right end.
  void resizeEvent(QResizeEvent* event) override;
  // A left press on the icon asks for the window menu; elsewhere a press and
  // a move are a drag. A double click, on the icon or the bar, and a right
  // click are requests of their own.
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void LayoutButtons();
  // Hands the drag to the platform's own move; false where it has none, or
  // while the window is maximized.
  bool StartSystemMove();
  void ButtonClicked(CaptionButton* button);

  CaptionButton* close_ = nullptr;
  CaptionButton* maximize_ = nullptr;  // Maximize or Restore
  CaptionButton* minimize_ = nullptr;
  CaptionHint* hint_ = nullptr;
  bool pressed_ = false;
  bool dragging_ = false;
  QPoint press_global_;
};

// Whether widget is a skinned window's title bar or a part of one, such as
// a caption button: what moves, minimizes, maximizes and closes the window
// as a window manager's frame would.
[[nodiscard]] bool InTitleBar(const QWidget* widget);

}  // namespace loomfold::skin
