// What the main window's tests share: a test main that sets the program up as
// start-up does (skin on or off by LOOMFOLD_TEST_SKIN), answering modal
// windows from a timer, and small file helpers.
#pragma once

#include "app/application.h"
#include "app/busy_run.h"
#include "app/main_window.h"
#include "skin/skin_engine.h"
#include "tests/support/modal_answer.h"
#include "widgets/status_bar.h"

#include <QAbstractButton>
#include <QApplication>
#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTimer>

#include <Qsci/qsciscintilla.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace loomfold::test {

// LOOMFOLD_TEST_SKIN=off runs every window of the test without the skin.
inline void ApplySkinSwitch() {
  const QByteArray skin = qgetenv("LOOMFOLD_TEST_SKIN");
  static const skin::ScopedDefaultOptions kSwitch(
      [&] { skin::Options options = skin::DefaultOptions(); options.active = skin != "off"; return options; }());
}

using testing::ModalAnswer;

// The characters a label puts on the screen: its text, or what the text
// renders to when the label takes it as markup.
inline QString ShownText(const QLabel& label) {
  const Qt::TextFormat format = label.textFormat();
  if (format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(label.text()))) {
    QTextDocument document;
    document.setHtml(label.text());
    return document.toPlainText();
  }
  return label.text();
}

// What a message box showed, read before it is answered.
struct BoxSeen {
  bool shown = false;
  QString caption;
  QString text;
  QString shown_text;  // what the box's label puts on the screen
  Qt::TextFormat text_format = Qt::AutoText;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QStringList buttons;
  QWidget* parent = nullptr;
  bool application_modal = false;
};

// Answers the next message box by pressing its only (or first) button.
inline std::unique_ptr<ModalAnswer> AnswerMessageBox(BoxSeen& seen) {
  return std::make_unique<ModalAnswer>([&seen](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (box == nullptr) return false;
    seen.shown = true;
    seen.caption = box->windowTitle();
    seen.text = box->text();
    seen.text_format = box->textFormat();
    const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    seen.shown_text = label != nullptr ? ShownText(*label) : QString();
    seen.icon = box->icon();
    seen.parent = box->parentWidget();
    seen.application_modal = box->windowModality() == Qt::ApplicationModal;
    for (QAbstractButton* button : box->buttons()) seen.buttons << button->text();
    if (!box->buttons().isEmpty()) {
      QTest::mouseClick(box->buttons().first(), Qt::LeftButton);
    } else {
      box->close();
    }
    return true;
  });
}

// The main window that start-up made, while it exists.
inline MainWindow* RunningMainWindow() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* window = qobject_cast<MainWindow*>(widget)) return window;
  }
  return nullptr;
}

// Runs the event loop until the window's merge or save has ended, its
// message closed included, or the timeout has passed; whether it ended.
inline bool WaitForRunEnd(const MainWindow& window, int timeout_ms = 120000) {
  QElapsedTimer clock;
  clock.start();
  while (window.CurrentRun() != nullptr || BusyRun::Active()) {
    if (clock.elapsed() > timeout_ms) return false;
    QTest::qWait(1);
  }
  return true;
}

inline bool WriteFile(const QString& path, std::string_view bytes) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  return file.write(bytes.data(), static_cast<qint64>(bytes.size())) ==
         static_cast<qint64>(bytes.size());
}

// The whole file, or "(cannot read)" where it cannot be read.
inline QByteArray ReadFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(cannot read)");
}

inline std::string Native(const QString& path) { return QFile::encodeName(path).toStdString(); }

// A shown main window whose work folder is a fresh temporary folder, for the
// tests that merge through the window. Open() from init(), Close() from
// cleanup().
class WindowOnTempFolder {
 protected:
  std::unique_ptr<MainWindow> form_;
  std::unique_ptr<QTemporaryDir> dir_;

  QsciScintilla* Editor() const { return form_->findChild<QsciScintilla*>(QStringLiteral("mergedView")); }
  StatusBar* Status() const { return form_->findChild<StatusBar*>(QStringLiteral("statusBar")); }
  // A click on 批量合并, and the run to its end.
  void Merge() {
    QTest::mouseClick(form_->findChild<QPushButton*>(QStringLiteral("mergeButton")), Qt::LeftButton);
    QVERIFY(WaitForRunEnd(*form_));
  }
  std::string Folder() const { return Native(dir_->path()); }

  // A failed check here fails init(), and Qt Test then skips the test.
  void Open() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    form_ = std::make_unique<MainWindow>();
    form_->CurrentSession().work_folder = loomfold::WorkFolder::FromUser(Folder());
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  }
  void Close() {
    form_.reset();
    dir_.reset();
  }
};

}  // namespace loomfold::test

// A Qt Test main that sets the application up as the program's start-up does.
// Whatever Qt keeps for the user (the file dialog's history and side bar)
// goes to a test folder, never to the user's own.
#define LOOMFOLD_APP_TEST_MAIN(TestObject)             \
  int main(int argc, char** argv) {                    \
    QStandardPaths::setTestModeEnabled(true);          \
    loomfold::test::ApplySkinSwitch();                 \
    QApplication app(argc, argv);                      \
    loomfold::SetUpApplication(app);                   \
    app.setAttribute(Qt::AA_DontUseNativeDialogs);     \
    TestObject tc;                                     \
    QTEST_SET_MAIN_SOURCE_PATH                         \
    return QTest::qExec(&tc, argc, argv);              \
  }
