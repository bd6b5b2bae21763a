// The folder chooser and the save command through the real main window:
// its buttons pressed, its dialogs answered from a timer.
#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <string>

#include "app/main_window.h"
#include "merge/folder_merge.h"
#include "platform/codepage.h"
#include "tests/app/app_test.h"
#include "tests/support/modal_answer.h"

using loomfold::MainWindow;
using loomfold::test::ReadFile;
using loomfold::test::WriteFile;

namespace {

using Answer = loomfold::testing::ModalAnswerOnce;

void TypeAndConfirm(QWidget* modal, const QString& text) {
  auto* dialog = qobject_cast<QFileDialog*>(modal);
  auto* edit = dialog ? dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
  if (!edit) return;
  edit->setText(text);
  QTest::keyClick(edit, Qt::Key_Return);
}

void Cancel(QWidget* modal) {
  if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
}

}  // namespace

class CommandsTest : public QObject {
  Q_OBJECT

 public:
  // Qt's user settings (the file dialog's history) go to a test folder.
  static void initMain() { QStandardPaths::setTestModeEnabled(true); }

 private slots:
  void init() {
    QVERIFY(dir_.isValid());
    form_ = new MainWindow;
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_));
  }
  void cleanup() {
    delete form_;
  }

  // chooseFolderButton: a confirmed folder becomes the work folder with a "/"
  // added and the caption of viewGroup; a folder that has gone is forgotten even when the
  // user then cancels, while the caption keeps the old path.
  void setFolder() {
    const QString pick = dir_.filePath(QStringLiteral("pick"));
    QVERIFY(QDir().mkpath(pick));
    auto* button = form_->findChild<QPushButton*>(QStringLiteral("chooseFolderButton"));
    auto* group = form_->findChild<QGroupBox*>(QStringLiteral("viewGroup"));
    QVERIFY(button && group);

    QString title;
    Answer choose([&](QWidget* modal) {
      title = modal ? modal->windowTitle() : QString();
      TypeAndConfirm(modal, pick);
    });
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(title, QStringLiteral("选择存储目录"));
    QCOMPARE(QString::fromStdString(WorkFolder().with_slash()), pick + "/");
    QCOMPARE(group->title(), pick + "/");

    QVERIFY(QDir(pick).removeRecursively());
    Answer cancel(Cancel);
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(WorkFolder().with_slash(), std::string());
    QCOMPARE(group->title(), pick + "/");

    Answer root([](QWidget* modal) {
      if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
        dialog->setDirectory(QStringLiteral("/"));
        static_cast<QDialog*>(dialog)->accept();
      }
    });
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(WorkFolder().with_slash(), std::string("//"));
    QCOMPARE(group->title(), QStringLiteral("//"));
  }

  // Merge two files, type into the view, save: the file holds the view's
  // text in the ANSI code page; the second save starts with the first path.
  void mergeTypeAndSave() {
    if (loomfold::CodePageConverter::Ansi().code_page() != 1252)
      QSKIP("the test's locale should give the ANSI code page 1252");
    const QString folder = dir_.filePath(QStringLiteral("texts"));
    QVERIFY(QDir().mkpath(folder));
    WriteFile(folder + "/b.txt", "b1\r\n");
    WriteFile(folder + "/a.txt", "a1\r\na2\r\n");
    WorkFolder() = loomfold::WorkFolder::FromUser(QFile::encodeName(folder + "/").toStdString());
    QTest::mouseClick(form_->findChild<QPushButton*>(QStringLiteral("mergeButton")), Qt::LeftButton);
    QTRY_VERIFY(form_->CurrentRun() == nullptr);

    auto* save = form_->findChild<QPushButton*>(QStringLiteral("saveButton"));
    QVERIFY(save);
    const QString out = dir_.filePath(QStringLiteral("out.txt"));
    Answer first([&](QWidget* modal) { TypeAndConfirm(modal, dir_.filePath("out")); });
    QTest::mouseClick(save, Qt::LeftButton);
    QTRY_VERIFY(form_->CurrentRun() == nullptr);
    const QByteArray merged = ReadFile(out);
    // Two files in the order the folder lists them (by name), each followed
    // by an empty line.
    QCOMPARE(merged, QByteArray("a1\r\na2\r\n\r\nb1\r\n\r\n"));
    QCOMPARE(merged.size(), 16);

    auto* editor = form_->findChild<QsciScintilla*>(QStringLiteral("mergedView"));
    QVERIFY(editor);
    editor->setFocus();
    editor->SendScintilla(QsciScintilla::SCI_DOCUMENTEND);
    QTest::keyClicks(editor, QStringLiteral("typed "));
    QTest::sendKeyEvent(QTest::Click, editor, Qt::Key_unknown, QStringLiteral("中"), Qt::NoModifier);
    QString name_box;
    Answer second([&](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      auto* edit = dialog ? dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
      name_box = edit ? edit->text() : QString();
      if (dialog) static_cast<QDialog*>(dialog)->accept();
    });
    QTest::mouseClick(save, Qt::LeftButton);
    QTRY_VERIFY(form_->CurrentRun() == nullptr);
    QCOMPARE(name_box, QStringLiteral("out.txt"));
    QCOMPARE(ReadFile(out), merged + "typed ?");
  }

  // A name that cannot be created reaches the error box; nothing is written.
  void saveFailureShowsTheErrorBox() {
    auto* save = form_->findChild<QPushButton*>(QStringLiteral("saveButton"));
    QVERIFY(save);
    const QString target = dir_.filePath(QStringLiteral("missing/x.txt"));
    QString box_text;
    // The error box comes up once the dialog has closed and the save failed.
    loomfold::testing::ModalAnswer answer([&](QWidget* modal) {
      if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        box_text = box->text();
        box->accept();
        return true;
      }
      if (qobject_cast<QFileDialog*>(modal) != nullptr) TypeAndConfirm(modal, target);
      return false;
    });
    QTest::mouseClick(save, Qt::LeftButton);
    QTRY_VERIFY(!box_text.isEmpty());
    QCOMPARE(box_text,
             QStringLiteral("Cannot create file \"%1\". No such file or directory.").arg(target));
    QVERIFY(!QFile::exists(dir_.filePath(QStringLiteral("missing"))));
  }

 private:
  loomfold::WorkFolder& WorkFolder() { return form_->CurrentSession().work_folder; }

  QTemporaryDir dir_;
  MainWindow* form_ = nullptr;
};

QTEST_MAIN(CommandsTest)
#include "commands_test.moc"
