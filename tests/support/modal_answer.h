// Answering a modal window from a test, as a user would: the answer runs from
// a zero-delay timer once the window's own event loop is running. Should the
// answer leave it open, a guard closes every modal window after a while, so
// that a failing test fails instead of hanging.
#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <utility>

namespace loomfold::testing {

class ModalAnswerOnce {
 public:
  explicit ModalAnswerOnce(std::function<void(QWidget*)> answer) {
    QTimer::singleShot(0,
                       [answer = std::move(answer)] { answer(QApplication::activeModalWidget()); });
    guard_.setSingleShot(true);
    guard_.setInterval(15000);
    QObject::connect(&guard_, &QTimer::timeout, [] {
      while (QWidget* modal = QApplication::activeModalWidget()) {
        qWarning("closing a modal window the test left open");
        modal->close();
      }
    });
    guard_.start();
  }

 private:
  QTimer guard_;
};

}  // namespace loomfold::testing
