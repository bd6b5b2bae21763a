// Answering a modal window from a test, as a user would: the answer runs from
// a timer once the window is up and its own event loop runs. Should the
// answer never come, a guard closes every modal window after a while, so that
// a failing test fails instead of hanging.
#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <utility>

namespace loomfold::testing {

// Calls take with the active modal window, again and again while it returns
// false, so that a window opened later is answered too.
class ModalAnswer {
 public:
  explicit ModalAnswer(std::function<bool(QWidget*)> take) : take_(std::move(take)) {
    poll_.setInterval(0);
    QObject::connect(&poll_, &QTimer::timeout, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      if (modal != nullptr && modal->isVisible() && take_(modal)) poll_.stop();
    });
    poll_.start();
    guard_.setSingleShot(true);
    guard_.setInterval(20000);
    QObject::connect(&guard_, &QTimer::timeout, [] {
      while (QWidget* modal = QApplication::activeModalWidget()) {
        qWarning("closing a modal window the test left open");
        modal->close();
      }
    });
    guard_.start();
  }
  ModalAnswer(const ModalAnswer&) = delete;
  ModalAnswer& operator=(const ModalAnswer&) = delete;

  [[nodiscard]] bool Answered() const { return !poll_.isActive(); }

 private:
  std::function<bool(QWidget*)> take_;
  QTimer poll_;
  QTimer guard_;
};

// Answers the first modal window that comes up.
class ModalAnswerOnce : public ModalAnswer {
 public:
  explicit ModalAnswerOnce(std::function<void(QWidget*)> answer)
      : ModalAnswer([answer = std::move(answer)](QWidget* modal) {
          answer(modal);
          return true;
        }) {}
};

}  // namespace loomfold::testing
