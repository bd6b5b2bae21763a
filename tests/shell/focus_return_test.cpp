// The focus across a dialog: whatever moved a window's focus while the
// dialog was open, the widget that had it gets it back, now or when the
// window is next activated; one that has gone, is hidden or is disabled is
// left alone.
#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

#include "shell/focus_return.h"

using loomfold::FocusReturn;

class FocusReturnTest : public QObject {
  Q_OBJECT

  std::unique_ptr<QWidget> window_;
  QPointer<QPushButton> opener_;
  QPointer<QPushButton> first_;  // first in the focus chain, where a lost focus goes

 private slots:
  void init() {
    window_ = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window_.get());
    first_ = new QPushButton(QStringLiteral("first"), window_.get());
    opener_ = new QPushButton(QStringLiteral("opener"), window_.get());
    layout->addWidget(first_);
    layout->addWidget(opener_);
    window_->show();
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    opener_->setFocus(Qt::MouseFocusReason);
    QCOMPARE(QApplication::focusWidget(), opener_.data());
  }
  void cleanup() { window_.reset(); }

  void focusComesBack_data() {
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<bool>("back");
    QTest::newRow("focus moved to the first control") << QStringLiteral("moved") << true;
    QTest::newRow("focus lost") << QStringLiteral("cleared") << true;
    QTest::newRow("opener disabled") << QStringLiteral("disabled") << false;
    QTest::newRow("opener hidden") << QStringLiteral("hidden") << false;
    QTest::newRow("opener deleted") << QStringLiteral("deleted") << false;
  }
  void focusComesBack() {
    QFETCH(QString, meanwhile);
    QFETCH(bool, back);
    {
      const FocusReturn focus(window_.get());
      if (meanwhile == QLatin1String("moved")) first_->setFocus(Qt::ActiveWindowFocusReason);
      if (meanwhile == QLatin1String("cleared")) opener_->clearFocus();
      if (meanwhile == QLatin1String("disabled")) opener_->setEnabled(false);
      if (meanwhile == QLatin1String("hidden")) opener_->hide();
      if (meanwhile == QLatin1String("deleted")) delete opener_;
    }
    if (back) {
      QCOMPARE(QApplication::focusWidget(), opener_.data());
    } else {
      QVERIFY(opener_.isNull() || !opener_->hasFocus());
    }
  }

  // The window gets the keyboard back only after the dialog has gone: the
  // opener has the focus as soon as it does.
  void focusComesBackOnActivation() {
    QWidget other;
    other.show();
    {
      const FocusReturn focus(window_.get());
      first_->setFocus(Qt::OtherFocusReason);
      other.activateWindow();
      QVERIFY(QTest::qWaitForWindowActive(&other));
    }
    QVERIFY(!window_->isActiveWindow());
    QCOMPARE(window_->focusWidget(), opener_.data());
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    QCOMPARE(QApplication::focusWidget(), opener_.data());
  }
};

QTEST_MAIN(FocusReturnTest)
#include "focus_return_test.moc"
