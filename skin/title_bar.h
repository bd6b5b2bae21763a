// The look of a skinned window: its title bar with caption buttons and hints,
// and its frame. These widgets only paint and emit requests; WindowAgent
// answers them.
#pragma once

#include "skin/skin.h"

#include <QAbstractButton>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <memory>

namespace loomfold::skin {

enum class CaptionButton { kClose, kMaximize, kMinimize, kRestore };

// The hint texts of the caption buttons.
QString CaptionHintText(CaptionButton button);

// When a caption-button hint shows and hides, measured from the moment the
// pointer comes to rest on the button: after twice the hint pause, until the
// hide pause plus twice the hint pause.
struct HintPauses {
  int hint_pause_ms = 500;
  int hint_hide_pause_ms = 2500;
  int ShowDelay() const { return 2 * hint_pause_ms; }
  int HideDelay() const { return hint_hide_pause_ms + 2 * hint_pause_ms; }
};
// The pauses every new hint uses (the application's; tests shorten them).
HintPauses ApplicationHintPauses();
void SetApplicationHintPauses(HintPauses pauses);

// The small hint window.
class HintLabel : public QWidget {
  Q_OBJECT
 public:
  HintLabel(std::shared_ptr<const Skin> skin, QWidget* parent);
  void ShowText(const QString& text, const QPoint& global_pos);
  QString Text() const { return text_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::shared_ptr<const Skin> skin_;
  QString text_;
};

// Shows one hint for the caption button the pointer rests on.
class CaptionHint : public QObject {
  Q_OBJECT
 public:
  CaptionHint(std::shared_ptr<const Skin> skin, QWidget* owner);
  ~CaptionHint() override;
  void Arm(const QString& text);  // the pointer came to rest on a button
  void Disarm();                  // it left, pressed or the button went away
  bool Visible() const;
  QString Text() const;
  HintLabel* Label() const { return label_; }
  const QTimer& ShowTimer() const { return show_timer_; }
  const QTimer& HideTimer() const { return hide_timer_; }

 signals:
  void Shown(const QString& text);
  void Hidden();

 private:
  std::shared_ptr<const Skin> skin_;
  QWidget* owner_;
  QString text_;
  QTimer show_timer_;
  QTimer hide_timer_;
  QPointer<HintLabel> label_;
};

class TSkinCaptionButton : public QAbstractButton {
  Q_OBJECT
 public:
  TSkinCaptionButton(CaptionButton kind, std::shared_ptr<const Skin> skin, QWidget* parent);
  CaptionButton Kind() const { return kind_; }
  void SetKind(CaptionButton kind);
  QSize sizeHint() const override;

 signals:
  void Rested(TSkinCaptionButton* button);
  void Left();

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;

 private:
  CaptionButton kind_;
  std::shared_ptr<const Skin> skin_;
};

class TSkinTitleBar : public QWidget {
  Q_OBJECT
 public:
  // window is the skinned window that the title bar sits in; buttons follow
  // its window flags.
  TSkinTitleBar(QWidget* window, std::shared_ptr<const Skin> skin, bool hints);

  // Shows Restore instead of Maximize while the window is maximized, and
  // greys buttons that do not apply.
  void UpdateState();
  TSkinCaptionButton* Button(CaptionButton kind) const;  // nullptr if absent
  CaptionHint* Hint() const { return hint_; }             // nullptr without hints
  QRect IconRect() const;
  QString Caption() const;
  void CancelDrag() { pressed_ = dragging_ = false; }

 signals:
  void CloseRequested();
  void MinimizeRequested();
  void MaximizeRequested();
  void RestoreRequested();
  void DoubleClicked();                 // on the bar itself
  void IconDoubleClicked();
  void MenuRequested(const QPoint& global_pos);
  // The pointer went far enough from where it was pressed to be a drag.
  void DragStarted(const QPoint& press_global_pos, const QPoint& global_pos);
  void DragMoved(const QPoint& global_pos);
  void DragFinished();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void LayoutButtons();
  void ButtonClicked(TSkinCaptionButton* button);

  QWidget* window_;
  std::shared_ptr<const Skin> skin_;
  TSkinCaptionButton* close_ = nullptr;
  TSkinCaptionButton* maximize_ = nullptr;  // Maximize or Restore
  TSkinCaptionButton* minimize_ = nullptr;
  CaptionHint* hint_ = nullptr;
  bool pressed_ = false;
  bool dragging_ = false;
  QPoint press_global_;
};

// The frame around a skinned window: covers the whole window below its
// other children, masked to the border ring, where it also takes the mouse
// for resizing.
class TSkinFrame : public QWidget {
  Q_OBJECT
 public:
  TSkinFrame(QWidget* window, std::shared_ptr<const Skin> skin);
  // The directions in which the border resizes; none: a fixed border.
  void SetResizable(Qt::Orientations directions);
  void SetResizable(bool resizable) {
    SetResizable(resizable ? Qt::Horizontal | Qt::Vertical : Qt::Orientations());
  }
  bool Resizable() const { return directions_ != Qt::Orientations(); }
  Qt::Orientations ResizeDirections() const { return directions_; }
  Qt::Edges EdgesAt(const QPoint& pos) const;

 signals:
  void ResizeStarted(Qt::Edges edges, const QPoint& global_pos);
  void ResizeMoved(const QPoint& global_pos);
  void ResizeFinished();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QWidget* window_;
  std::shared_ptr<const Skin> skin_;
  void UpdateMask();

  Qt::Orientations directions_;
  bool resizing_ = false;
};

}  // namespace loomfold::skin
