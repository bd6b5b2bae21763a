// The view's own commands and the keys of the window, through the real main
// window: 查找 (Ctrl+F, Enter, Shift+Enter, F3, Shift+F3, Esc) forward,
// backward, round the ends, with and without case, in Chinese and emoji,
// across the editor's buffer gap and stopped midway; 转到行 (Ctrl+G); the
// keys of the commands and Enter on their buttons.
#include "tests/app/app_test.h"
#include "tests/app/view_text.h"
#include "widgets/editor_gap.h"
#include "widgets/find_bar.h"

#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

#include <string>

namespace {

using loomfold::FindBar;
using loomfold::test::MergedEditor;
using Sci = QsciScintillaBase;
using Answer = loomfold::testing::ModalAnswerOnce;

class ViewCommandsTest : public QObject, public loomfold::test::WindowOnTempFolder {
  Q_OBJECT

  FindBar* Bar() const { return form_->findChild<FindBar*>(QStringLiteral("findBar")); }
  long Send(unsigned int message, unsigned long w = 0, long l = 0) const {
    return Editor()->SendScintilla(message, w, l);
  }
  // The selection as (start, end) bytes.
  std::pair<long, long> Selection() const {
    return {Send(Sci::SCI_GETSELECTIONSTART), Send(Sci::SCI_GETSELECTIONEND)};
  }
  void Key(QWidget* target, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyClick(target, static_cast<Qt::Key>(key), mods);
    QVERIFY(loomfold::test::WaitForRunEnd(*form_));
  }
  void SetText(const std::string& text) {
    Send(Sci::SCI_CLEARALL);
    loomfold::test::AppendViewText(*form_, text);
    Send(Sci::SCI_GOTOPOS, 0);
  }
  // The field's text replaced, as typing does (QTest types ASCII only).
  static void Type(QLineEdit* field, const QString& text) {
    field->selectAll();
    field->insert(text);
  }
  // Ctrl+F from the view, needle typed into the field.
  void OpenWith(const QString& needle) {
    Editor()->setFocus();
    QTest::keyClick(Editor(), Qt::Key_F, Qt::ControlModifier);
    QVERIFY(Bar()->isVisible());
    QVERIFY(Bar()->Field().hasFocus());
    Type(&Bar()->Field(), needle);
  }

 private slots:
  void init() { Open(); }
  void cleanup() { Close(); }

  // The bar sits at the foot of the view in its group box, and takes its
  // height from the view only.
  void opensAtTheFootOfTheViewAndCloses() {
    QsciScintilla* editor = Editor();
    const QRect before = editor->geometry();
    const QRect group = form_->findChild<QGroupBox*>(QStringLiteral("viewGroup"))->geometry();
    SetText("alpha beta\r\n");
    Send(Sci::SCI_SETSEL, 6, 10);  // "beta" selected
    editor->setFocus();
    QTest::keyClick(editor, Qt::Key_F, Qt::ControlModifier);
    QVERIFY(Bar()->isVisible());
    QCOMPARE(Bar()->parentWidget()->objectName(), QStringLiteral("viewGroup"));
    QCOMPARE(Bar()->Needle(), QStringLiteral("beta"));
    QTRY_COMPARE(editor->geometry().height(), before.height() - Bar()->height());
    QCOMPARE(editor->geometry().top(), before.top());
    QCOMPARE(Bar()->geometry().top(), editor->geometry().bottom() + 1);
    QCOMPARE(Bar()->geometry().bottom(), before.bottom());
    QCOMPARE(form_->findChild<QGroupBox*>(QStringLiteral("viewGroup"))->geometry(), group);
    QTest::keyClick(&Bar()->Field(), Qt::Key_Escape);
    QVERIFY(!Bar()->isVisible());
    QCOMPARE(editor->geometry(), before);
    QVERIFY(editor->hasFocus());
    // Its close button does the same.
    QTest::keyClick(editor, Qt::Key_F, Qt::ControlModifier);
    QVERIFY(Bar()->isVisible());
    QTest::mouseClick(Bar()->findChild<QWidget*>(QStringLiteral("findClose")), Qt::LeftButton);
    QVERIFY(!Bar()->isVisible());
    QVERIFY(editor->hasFocus());
  }

  void findsForwardBackwardAndRoundTheEnds() {
    // "合并" three times, with emoji and ASCII between.
    const std::string text = "合并😀 one 合并 two\r\n😀合并 three";
    const long first = 0;
    const long second = static_cast<long>(text.find("合并", 1));
    const long third = static_cast<long>(text.rfind("合并"));
    SetText(text);
    OpenWith(QStringLiteral("合并"));
    QLineEdit* field = &Bar()->Field();
    Key(field, Qt::Key_Return);
    QCOMPARE(Selection(), std::make_pair(first, first + 6));
    QCOMPARE(Bar()->Place(), QStringLiteral("第 1 处，共 3 处"));
    QCOMPARE(Bar()->Note(), QString());
    QVERIFY(field->hasFocus());
    Key(field, Qt::Key_Return);
    QCOMPARE(Selection(), std::make_pair(second, second + 6));
    Key(field, Qt::Key_F3);
    QCOMPARE(Selection(), std::make_pair(third, third + 6));
    QCOMPARE(Bar()->Place(), QStringLiteral("第 3 处，共 3 处"));
    // Past the end: from the start again, and it says so.
    Key(field, Qt::Key_Return);
    QCOMPARE(Selection(), std::make_pair(first, first + 6));
    QCOMPARE(Bar()->Note(), QStringLiteral("已到达末尾，从开头继续"));
    QCOMPARE(Bar()->Place(), QStringLiteral("第 1 处，共 3 处"));
    // Backward from the first: round to the last.
    Key(field, Qt::Key_Return, Qt::ShiftModifier);
    QCOMPARE(Selection(), std::make_pair(third, third + 6));
    QCOMPARE(Bar()->Note(), QStringLiteral("已到达开头，从末尾继续"));
    Key(field, Qt::Key_F3, Qt::ShiftModifier);
    QCOMPARE(Selection(), std::make_pair(second, second + 6));
    QCOMPARE(Bar()->Note(), QString());
    QCOMPARE(Bar()->Place(), QStringLiteral("第 2 处，共 3 处"));
    // F3 from the view itself, the caret where the user put it.
    Send(Sci::SCI_GOTOPOS, static_cast<unsigned long>(second + 1));
    Editor()->setFocus();
    Key(Editor(), Qt::Key_F3);
    QCOMPARE(Selection(), std::make_pair(third, third + 6));
    // An emoji alone.
    Type(field, QStringLiteral("😀"));
    Send(Sci::SCI_GOTOPOS, 0);
    Key(field, Qt::Key_Return);
    QCOMPARE(Selection(), std::make_pair(6L, 10L));
    QCOMPARE(Bar()->Place(), QStringLiteral("第 1 处，共 2 处"));
  }

  void findsWithAndWithoutCaseAndSaysWhenNothing() {
    SetText("Merge merge MERGE Straße STRASSE\r\n");
    OpenWith(QStringLiteral("merge"));
    QLineEdit* field = &Bar()->Field();
    auto* match_case = Bar()->findChild<QCheckBox*>(QStringLiteral("findMatchCase"));
    QCOMPARE(match_case->text(), QStringLiteral("区分大小写"));
    QVERIFY(!match_case->isChecked());
    Key(field, Qt::Key_Return);
    QCOMPARE(Selection(), std::make_pair(0L, 5L));
    QCOMPARE(Bar()->Place(), QStringLiteral("第 1 处，共 3 处"));
    match_case->setChecked(true);
    Send(Sci::SCI_GOTOPOS, 0);
    Key(field, Qt::Key_Return);
    QCOMPARE(Selection(), std::make_pair(6L, 11L));
    QCOMPARE(Bar()->Place(), QStringLiteral("第 1 处，共 1 处"));
    Type(field, QStringLiteral("absent"));
    Key(field, Qt::Key_Return);
    QCOMPARE(Bar()->Note(), QStringLiteral("未找到"));
    QCOMPARE(Bar()->Place(), QString());
    QCOMPARE(Selection(), std::make_pair(6L, 11L));
  }

  // The needle lies across the place where the editor's buffer is split.
  void findsAMatchAcrossTheBufferGap() {
    std::string text;
    while (text.size() < (std::size_t{4} << 20)) text += "批量合并 text 😀 ";
    const std::size_t at = text.size() / 2;
    text.insert(at, "NeedleHere");
    SetText(text);
    // An edit just inside the needle leaves the gap there; undone, the text
    // is what it was and the gap stays.
    Send(Sci::SCI_INSERTTEXT, static_cast<unsigned long>(at + 4), reinterpret_cast<long>("x"));
    Send(Sci::SCI_DELETERANGE, static_cast<unsigned long>(at + 4), 1);
    QCOMPARE(Send(Sci::SCI_GETGAPPOSITION), static_cast<long>(at + 4));
    Send(Sci::SCI_SETREADONLY, 1);  // the gap stays put while the caret moves
    Send(Sci::SCI_GOTOPOS, 0);
    Send(Sci::SCI_SETREADONLY, 0);
    OpenWith(QStringLiteral("needlehere"));
    QCOMPARE(Send(Sci::SCI_GETGAPPOSITION), static_cast<long>(at + 4));
    Key(&Bar()->Field(), Qt::Key_Return);
    QCOMPARE(Selection(), std::make_pair(static_cast<long>(at), static_cast<long>(at + 10)));
    QCOMPARE(Bar()->Place(), QStringLiteral("第 1 处，共 1 处"));
  }

  // A long search stopped (as 取消 and Esc stop it): the view is read-only
  // while it runs, no command starts meanwhile, and the caret stays.
  void aLongSearchIsStopped() {
    std::string text;
    while (text.size() < (std::size_t{64} << 20)) text += "àéîõü ÀÉÎÕÜ Ĳĳ ſK ";
    SetText(text);
    OpenWith(QStringLiteral("absent needle"));
    QTest::keyClick(&Bar()->Field(), Qt::Key_Return);
    QVERIFY(form_->CurrentRun() != nullptr);
    QCOMPARE(Send(Sci::SCI_GETREADONLY), 1L);
    // No key starts a command meanwhile.
    QTest::keyClick(form_.get(), Qt::Key_S, Qt::ControlModifier);
    QVERIFY(QApplication::activeModalWidget() == nullptr);
    form_->CurrentRun()->Cancel();
    QVERIFY(loomfold::test::WaitForRunEnd(*form_));
    QCOMPARE(Send(Sci::SCI_GETREADONLY), 0L);
    QCOMPARE(Selection(), std::make_pair(0L, 0L));
    QCOMPARE(Bar()->Note(), QString());
    QCOMPARE(Bar()->Place(), QString());
    QVERIFY(QApplication::activeModalWidget() == nullptr);
  }

  void goesToTheLineAsked_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<long>("line");
    QTest::addRow("first") << QStringLiteral("1") << 0L;
    QTest::addRow("last") << QStringLiteral("5") << 4L;
    QTest::addRow("past the last, refused") << QStringLiteral("9") << -1L;
    QTest::addRow("zero, refused") << QStringLiteral("0") << -1L;
    QTest::addRow("not a number, refused") << QStringLiteral("x") << -1L;
  }
  void goesToTheLineAsked() {
    QFETCH(QString, typed);
    QFETCH(long, line);
    // Five lines and a final line end: the empty sixth is no line.
    SetText("one\r\ntwo\r\nthree\r\nfour\r\nfive\r\n");
    Send(Sci::SCI_GOTOLINE, 2);
    QString label;
    int value = 0;
    bool accepted = false;
    Answer answer([&](QWidget* modal) {
      auto* box = qobject_cast<QInputDialog*>(modal);
      auto* spin = box != nullptr ? box->findChild<QSpinBox*>() : nullptr;
      if (spin == nullptr) return modal->close(), void();
      label = box->windowTitle() + QLatin1Char('|') + box->labelText();
      spin->selectAll();
      QTest::keyClicks(spin, typed);
      value = box->intValue();
      QTest::keyClick(spin, Qt::Key_Return);
      // A number the box refuses leaves it open.
      accepted = !box->isVisible();
      if (!accepted) box->reject();
    });
    Editor()->setFocus();
    QTest::keyClick(Editor(), Qt::Key_G, Qt::ControlModifier);
    QVERIFY(answer.Answered());
    QCOMPARE(label, QStringLiteral("转到行|行号（1 - 5）："));
    QVERIFY(value >= 1 && value <= 5);
    const long caret = Send(Sci::SCI_GETCURRENTPOS);
    const long caret_line = Send(Sci::SCI_LINEFROMPOSITION, static_cast<unsigned long>(caret));
    if (line >= 0) {
      QVERIFY(accepted);
      QCOMPARE(caret, Send(Sci::SCI_POSITIONFROMLINE, static_cast<unsigned long>(line)));
    } else {
      // Refused: the box kept a number in range (or was left), and the
      // caret is on that line or where it was.
      QCOMPARE(caret_line, accepted ? static_cast<long>(value - 1) : 2L);
    }
    QCOMPARE(form_->focusWidget(), static_cast<QWidget*>(Editor()));
  }

  // Each command's key does what its click does, its tooltip names it, and
  // Enter on each focused button clicks it.
  void keysAndEnterClickTheButtons() {
    auto* choose = form_->findChild<QPushButton*>(QStringLiteral("chooseFolderButton"));
    auto* merge = form_->findChild<QPushButton*>(QStringLiteral("mergeButton"));
    auto* save = form_->findChild<QPushButton*>(QStringLiteral("saveButton"));
    QCOMPARE(choose->toolTip(), QStringLiteral("设置路径 (Ctrl+O)"));
    QCOMPARE(merge->toolTip(), QStringLiteral("批量合并 (F5)"));
    QCOMPARE(save->toolTip(), QStringLiteral("保存内容 (Ctrl+S)"));
    const auto modal_title = [&](QWidget* target, int key, Qt::KeyboardModifiers mods) {
      QString title;
      Answer answer([&](QWidget* modal) {
        title = modal->windowTitle();
        if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
      });
      QTest::keyClick(target, static_cast<Qt::Key>(key), mods);
      (void)QTest::qWaitFor([&] { return answer.Answered() && QApplication::activeModalWidget() == nullptr; });
      // The window active again, as it is once a dialog has closed.
      form_->activateWindow();
      (void)QTest::qWaitForWindowActive(form_.get());
      return title;
    };
    Editor()->setFocus();
    const QString chooser = modal_title(Editor(), Qt::Key_O, Qt::ControlModifier);
    QVERIFY(!chooser.isEmpty());
    const QString saver = modal_title(Editor(), Qt::Key_S, Qt::ControlModifier);
    QVERIFY(!saver.isEmpty());
    // The buttons, focused, take Enter and Return.
    choose->setFocus();
    QCOMPARE(modal_title(choose, Qt::Key_Return, Qt::NoModifier), chooser);
    save->setFocus();
    QCOMPARE(modal_title(save, Qt::Key_Enter, Qt::KeypadModifier), saver);
    // F5 merges the (empty) folder, as does Enter on its button.
    Status()->SetPanelText(0, QString());
    Editor()->setFocus();
    Key(Editor(), Qt::Key_F5);
    QCOMPARE(Status()->PanelText(0), QStringLiteral("共读取:0个TXT文件"));
    Status()->SetPanelText(0, QString());
    merge->setFocus();
    Key(merge, Qt::Key_Return);
    QCOMPARE(Status()->PanelText(0), QStringLiteral("共读取:0个TXT文件"));
    // Space still clicks.
    Status()->SetPanelText(0, QString());
    merge->setFocus();
    Key(merge, Qt::Key_Space);
    QCOMPARE(Status()->PanelText(0), QStringLiteral("共读取:0个TXT文件"));
    // 退出, with Enter.
    auto* exit = form_->findChild<QPushButton*>(QStringLiteral("exitButton"));
    exit->setFocus();
    QTest::keyClick(exit, Qt::Key_Return);
    QTRY_VERIFY(!form_->isVisible());
  }
};

}  // namespace

LOOMFOLD_APP_TEST_MAIN(ViewCommandsTest)
#include "view_commands_test.moc"
