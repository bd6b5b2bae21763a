// An application-wide block of input while a long command runs: no click,
// key or drop reaches any of the program's windows but what the block's
// owner lets through, and their close requests are held back for the owner
// to carry out later.
#pragma once

#include <QEvent>
#include <QObject>
#include <QPointer>

#include <functional>
#include <vector>

class QWidget;

namespace loomfold {

class InputBlock : public QObject {
 public:
  struct Policy {
    // The owner's window: its close is held back by any road (the window
    // manager, the skin's close box); other windows' only when the window
    // manager asks.
    QPointer<QWidget> window;
    // Asked about every input event that the block itself would drop, with
    // the widget that it is for (nullptr when none is known): true lets it
    // through.
    std::function<bool(QWidget* target, QEvent& event)> let_through;
    // Told of every close request held back.
    std::function<void()> close_held;
  };

  // Blocks from here until the object goes. What always goes through: the
  // pointer on a skinned window's title bar and in popup menus.
  explicit InputBlock(Policy policy);
  ~InputBlock() override;
  InputBlock(const InputBlock&) = delete;
  InputBlock& operator=(const InputBlock&) = delete;

  // The windows whose close was asked for, in order, once each.
  [[nodiscard]] std::vector<QPointer<QWidget>> TakeCloseRequests() {
    return std::move(close_requests_);
  }

  [[nodiscard]] static bool IsMouseButton(QEvent::Type type) noexcept {
    return type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
           type == QEvent::MouseButtonDblClick;
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool LetThrough(QObject* watched, QEvent& event) const;

  Policy policy_;
  std::vector<QPointer<QWidget>> close_requests_;
};

}  // namespace loomfold
