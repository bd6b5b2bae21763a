// Centres a window on the whole desktop at its first show, by its outer
// (frame) size. A window manager or a skin frames and places the window in
// its own time after the show, which the first centring cannot know: until
// the user first touches the window, or a short while has passed, it is
// centred again whenever it is found elsewhere. Where the compositor places
// windows (Wayland) nothing is done.
#pragma once

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QTimer>

class QWidget;

namespace loomfold {

class FirstShowCentring : public QObject {
  Q_OBJECT
 public:
  explicit FirstShowCentring(QWidget& window);

  // Whether the window has yet to be shown for the first time.
  [[nodiscard]] bool FirstShowAhead() const { return !shown_once_; }
  // Around the window's first setVisible(true): before, with its native
  // window created, to place it; after, to watch for the frame.
  void BeforeFirstShow();
  void AfterFirstShow();
  // The window moved or was resized: centre it again while a frame may
  // still arrive.
  void Recheck();
  // No more centring: the user or the window's state has taken over.
  void End();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  [[nodiscard]] QRect OuterGeometry() const;
  void Centre();

  QWidget& window_;
  bool shown_once_ = false;
  // Shortly after the first show, while a frame may still arrive.
  bool frame_pending_ = false;
  QTimer framing_;
  QSize centred_outer_size_;
  QPoint centred_position_;
};

}  // namespace loomfold
