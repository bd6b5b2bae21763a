// A merge and a save through the real window while the window's thread
// stays free: caught at the start, the middle and the end of the run (a held
// step of the merge's view, a held write of the save, see gated_io.h), each
// then let through, failed, stopped with the button or Esc, or closed. The texts, the status texts, the
// messages and the files afterwards; input ignored meanwhile; a held close
// carried out only after the run's message was closed; no command starting
// while that message is open.
#include "app/busy_run.h"
#include "app/document_merge.h"
#include "app/main_window.h"
#include "app/merged_view.h"
#include "merge/collect_files.h"
#include "tests/app/app_test.h"
#include "tests/app/document_merge_test_peer.h"
#include "tests/app/gated_io.h"
#include "tests/app/view_text.h"
#include "widgets/status_bar.h"

#include <Qsci/qsciscintilla.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpontaneKeyEvent>
#include <QWindow>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

using loomfold::BusyRun;
using loomfold::DocumentMergeTestPeer;
using loomfold::test::BoxSeen;
using loomfold::test::IoGate;
using loomfold::test::WriteFile;

namespace {

enum class Action { kLetThrough, kFail, kCancelButton, kCancelEsc, kClose };

const char* ActionName(Action action) {
  switch (action) {
    case Action::kLetThrough: return "let through";
    case Action::kFail: return "failed";
    case Action::kCancelButton: return "cancel button";
    case Action::kCancelEsc: return "Esc";
    case Action::kClose: return "closed";
  }
  return "";
}

constexpr int kFiles = 30;
constexpr const char* kPositions[] = {"start", "middle", "end"};

// Catches a merge on its worker, independent of how the files are read
// ahead: before the first addition once bytes are appended, or (at_end)
// before its account. It then waits until let go, or fails as the view would.
class MergeGate {
 public:
  enum class Then { kHold, kFail };
  MergeGate(std::uint64_t bytes, bool at_end, Then then) {
    DocumentMergeTestPeer::SetStepHook(
        [this, bytes, at_end, then](std::uint64_t appended, bool end) {
          if (reached_ || end != at_end || appended < bytes) return;
          reached_ = true;
          if (then == Then::kFail) throw std::runtime_error("the view failed");
          std::unique_lock<std::mutex> lock(mutex_);
          cv_.wait(lock, [this] { return released_; });
        });
  }
  ~MergeGate() {
    Release();
    DocumentMergeTestPeer::SetStepHook({});
  }
  MergeGate(const MergeGate&) = delete;
  MergeGate& operator=(const MergeGate&) = delete;

  bool WaitReached() {
    QElapsedTimer clock;
    clock.start();
    while (!reached_) {
      if (clock.elapsed() > 20000) return false;
      QTest::qWait(1);
    }
    return true;
  }
  void Release() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      released_ = true;
    }
    cv_.notify_all();
  }

 private:
  std::atomic<bool> reached_{false};
  std::mutex mutex_;
  std::condition_variable cv_;
  bool released_ = false;
};

// The window manager's close request, as the platform delivers it.
void RequestClose(QWidget& window) {
  QCloseEvent close;
  QSpontaneKeyEvent::setSpontaneous(&close);
  QCoreApplication::sendEvent(window.windowHandle(), &close);
}

// Presses a button through the accessibility bus, which no input block sees.
void PressThroughAccessibility(QWidget* button) {
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
  QVERIFY(accessible != nullptr && accessible->actionInterface() != nullptr);
  accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
}

void TypeAndConfirm(QWidget* modal, const QString& path) {
  auto* dialog = qobject_cast<QFileDialog*>(modal);
  auto* edit = dialog != nullptr ? dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
  if (edit == nullptr) return;
  edit->setText(path);
  QTest::keyClick(edit, Qt::Key_Return);
}

}  // namespace

class LiveRunTest : public QObject, loomfold::test::WindowOnTempFolder {
  Q_OBJECT

  QPushButton* Button(const char* name) const {
    return form_->findChild<QPushButton*>(QString::fromLatin1(name));
  }
  QString Path(const std::string& name) const { return dir_->filePath(QString::fromStdString(name)); }

  // kFiles files; their texts as the merge appends them, in list order.
  std::vector<std::string> MakeFiles() {
    std::vector<std::string> names;
    for (int i = 0; i < kFiles; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "f%02d.txt", i);
      // About a megabyte each, so that the run takes them in several additions.
      std::string bytes;
      for (int n = 0; bytes.size() < (std::size_t{1} << 20) + static_cast<std::size_t>(i) * 1000; ++n) {
        bytes += std::string(name) + " line " + std::to_string(n) + "\r\n";
      }
      if (!WriteFile(Path(name), bytes)) return {};
    }
    std::vector<std::string> listed;
    loomfold::CollectFiles(Folder(), listed, "*.txt");
    std::vector<std::string> texts;
    for (const std::string& path : listed) {
      QFile file(QString::fromStdString(path));
      if (!file.open(QIODevice::ReadOnly)) return {};
      texts.push_back(file.readAll().toStdString() + "\r\n");
    }
    return texts;
  }

  // How many whole files of texts the text is, or -1 if it is no such start.
  static int WholeFilesOf(const std::string& text, const std::vector<std::string>& texts) {
    std::string prefix;
    for (std::size_t i = 0; i <= texts.size(); ++i) {
      if (prefix == text) return static_cast<int>(i);
      if (i == texts.size() || prefix.size() > text.size()) break;
      prefix += texts[i];
    }
    return -1;
  }

  // Once the bar is up, the action that ends a caught run.
  template <typename Gate>
  void Act(Action action, Gate& gate) {
    if (action == Action::kCancelButton || action == Action::kCancelEsc || action == Action::kClose) {
      QTRY_VERIFY(Status()->CancelButton() != nullptr && Status()->CancelButton()->isVisible());
      QCOMPARE(Status()->CancelButton()->text(), QStringLiteral("取消"));
      QVERIFY(Status()->ProgressBar() != nullptr && Status()->ProgressBar()->isVisible());
    }
    switch (action) {
      case Action::kCancelButton:
        QTest::mouseClick(Status()->CancelButton(), Qt::LeftButton);
        break;
      case Action::kCancelEsc:
        QTest::keyClick(Editor(), Qt::Key_Escape);
        break;
      case Action::kClose:
        RequestClose(*form_);
        QVERIFY(form_->isVisible());
        break;
      default:
        break;
    }
    gate.Release();
  }

  void CheckRunIsOver() {
    QVERIFY(Status()->ProgressBar() == nullptr);
    QVERIFY(Status()->CancelButton() == nullptr);
    QVERIFY(!BusyRun::Active());
    QVERIFY(QApplication::overrideCursor() == nullptr);
  }

  // Every position a run is caught at, with every way it is then let go.
  static void AddPositionAndActionRows() {
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("how");
    for (int position = 0; position < 3; ++position) {
      for (Action action : {Action::kLetThrough, Action::kFail, Action::kCancelButton, Action::kCancelEsc,
                            Action::kClose}) {
        QTest::addRow("%s, %s", kPositions[position], ActionName(action)) << position << static_cast<int>(action);
      }
    }
  }

 private slots:
  void init() { Open(); }
  void cleanup() { Close(); }

  void mergeCaughtMidway_data() { AddPositionAndActionRows(); }
  void mergeCaughtMidway() {
    QFETCH(int, position);
    QFETCH(int, how);
    const auto action = static_cast<Action>(how);
    const std::vector<std::string> texts = MakeFiles();
    QCOMPARE(static_cast<int>(texts.size()), kFiles);
    std::string all;
    for (const std::string& text : texts) all += text;
    // start: before the first addition; middle: once half the text is in;
    // end: after the last addition, before the account.
    const std::uint64_t caught_at = position == 1 ? all.size() / 2 : 0;
    Status()->SetPanelText(0, QStringLiteral("earlier 0"));
    Status()->SetPanelText(1, QStringLiteral("earlier 1"));
    Editor()->setText(QStringLiteral("the text before"));

    BoxSeen seen;
    const auto box = loomfold::test::AnswerMessageBox(seen);
    {
      MergeGate gate(caught_at, position == 2,
                     action == Action::kFail ? MergeGate::Then::kFail : MergeGate::Then::kHold);
      QTest::mouseClick(Button("mergeButton"), Qt::LeftButton);
      // The command has returned; the run goes on, the view already empty.
      QVERIFY(form_->CurrentRun() != nullptr);
      QCOMPARE(form_->View().Text(), std::string());
      QVERIFY(gate.WaitReached());
      Act(action, gate);
      QVERIFY(loomfold::test::WaitForRunEnd(*form_));
    }
    CheckRunIsOver();
    const std::string text = form_->View().Text();
    if (action == Action::kLetThrough) {
      QVERIFY(text == all);
      QCOMPARE(Status()->PanelText(0), QStringLiteral("共读取:%1个TXT文件").arg(kFiles));
      QVERIFY(!seen.shown);
    } else {
      // Failed or stopped: the whole files appended before; the message for
      // a failure only. A failure leaves the status texts as they were; a
      // stopped run says so, with what the view now holds.
      const int whole = WholeFilesOf(text, texts);
      QVERIFY2(whole >= 0, qPrintable(QString::number(text.size())));
      switch (position) {
        case 0: QCOMPARE(whole, 0); break;
        // The file in the middle is taken back; those before it stay.
        case 1: QVERIFY(text.size() < caught_at && whole > 0 && whole < kFiles); break;
        default: QCOMPARE(whole, kFiles);
      }
      if (action == Action::kFail) {
        QCOMPARE(Status()->PanelText(0), QStringLiteral("earlier 0"));
        QCOMPARE(Status()->PanelText(1), QStringLiteral("earlier 1"));
      } else {
        QCOMPARE(Status()->PanelText(0), QStringLiteral("已取消：已读取%1个TXT文件").arg(whole));
        QCOMPARE(Status()->PanelText(1),
                 QStringLiteral("共:%1行").arg(loomfold::CountMergedLines(text)));
      }
      QCOMPARE(seen.shown, action == Action::kFail);
      if (seen.shown) QCOMPARE(seen.text, QStringLiteral("该目录下不存在txt文件"));
      if (action == Action::kClose) {
        QTRY_VERIFY(!form_->isVisible());
      } else {
        QVERIFY(form_->isVisible());
      }
    }
    // The view takes the user's keys again, and the next run.
    if (form_->isVisible()) {
      QVERIFY(Editor()->SendScintilla(QsciScintillaBase::SCI_GETREADONLY) == 0);
      Merge();
      QVERIFY(form_->View().Text() == all);
    }
  }

  void saveCaughtMidway_data() { AddPositionAndActionRows(); }
  void saveCaughtMidway() {
    QFETCH(int, position);
    QFETCH(int, how);
    const auto action = static_cast<Action>(how);
    // Several of the save's pieces, in ASCII, which every code page writes as it is.
    std::string text;
    for (int i = 0; text.size() < (std::size_t{6} << 20); ++i) text += "saved line " + std::to_string(i) + "\r\n";
    loomfold::test::AppendViewText(*form_, text);
    const QString target = Path("out.txt");
    const std::string old_content = "the old file\r\n";
    QVERIFY(WriteFile(target, old_content));
    const std::uint64_t at = position == 0 ? 0 : position == 1 ? text.size() / 2 : text.size() - 1;

    BoxSeen seen;
    std::unique_ptr<loomfold::testing::ModalAnswer> box;
    loomfold::testing::ModalAnswer dialog([&](QWidget* modal) {
      if (qobject_cast<QFileDialog*>(modal) == nullptr) return false;
      box = loomfold::test::AnswerMessageBox(seen);
      TypeAndConfirm(modal, target);
      return true;
    });
    {
      IoGate gate(IoGate::Op::kWrite, Folder() + "/", at,
                  action == Action::kFail ? IoGate::Then::kFail : IoGate::Then::kHold);
      QTest::mouseClick(Button("saveButton"), Qt::LeftButton);
      QVERIFY(gate.WaitReached());
      if (action != Action::kFail) {
        QVERIFY(form_->CurrentRun() != nullptr);
        // Read-only while the worker reads the editor's buffer.
        QVERIFY(Editor()->SendScintilla(QsciScintillaBase::SCI_GETREADONLY) != 0);
      }
      Act(action, gate);
      QVERIFY(loomfold::test::WaitForRunEnd(*form_));
    }
    CheckRunIsOver();
    QFile saved(target);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QByteArray content = saved.readAll();
    // No temporary file left, whatever the end.
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
             QStringList{QStringLiteral("out.txt")});
    switch (action) {
      case Action::kLetThrough:
      case Action::kClose:
        // A close lets the save finish: what the user asked to write is written.
        QVERIFY(content.toStdString() == text);
        QVERIFY(!seen.shown);
        break;
      case Action::kFail:
        QCOMPARE(content.toStdString(), old_content);
        QVERIFY(seen.shown);
        QCOMPARE(seen.text, QStringLiteral("Stream write error."));
        QCOMPARE(seen.icon, QMessageBox::Critical);
        break;
      default:
        QCOMPARE(content.toStdString(), old_content);
        QVERIFY(!seen.shown);
    }
    QVERIFY(form_->View().Text() == text);
    if (action == Action::kClose) {
      QTRY_VERIFY(!form_->isVisible());
    } else {
      QVERIFY(form_->isVisible());
      QCOMPARE(Editor()->SendScintilla(QsciScintillaBase::SCI_GETREADONLY), 0L);
    }
  }

  // The skin's own close box during a merge: the merge stops, then the
  // window closes, as for the window manager's close.
  void skinCloseBoxDuringAMerge() {
    auto* close_box = form_->findChild<QAbstractButton*>(QStringLiteral("SkinCaptionClose"));
    if (close_box == nullptr) QSKIP("the skin is off: the window manager draws the close box");
    const std::vector<std::string> texts = MakeFiles();
    std::string all;
    for (const std::string& text : texts) all += text;
    {
      MergeGate gate(all.size() / 2, false, MergeGate::Then::kHold);
      QTest::mouseClick(Button("mergeButton"), Qt::LeftButton);
      QVERIFY(gate.WaitReached());
      QTest::mouseClick(close_box, Qt::LeftButton);
      QVERIFY(form_->isVisible());
      QVERIFY(form_->CurrentRun()->CancelRequested());
      gate.Release();
      QVERIFY(loomfold::test::WaitForRunEnd(*form_));
    }
    QTRY_VERIFY(!form_->isVisible());
    const int whole = WholeFilesOf(form_->View().Text(), texts);
    QVERIFY(whole > 0 && whole < kFiles);
  }

  // A close during a save that then fails: the error is shown while the
  // window is still there, and the window closes only once the box is closed.
  void closeDuringAFailingSaveWaitsForItsMessage() {
    std::string text;
    for (int i = 0; text.size() < (std::size_t{4} << 20); ++i) text += "line " + std::to_string(i) + "\r\n";
    loomfold::test::AppendViewText(*form_, text);
    const QString target = Path("out.txt");
    QVERIFY(WriteFile(target, "old"));
    bool box_seen = false;
    bool window_shown_with_box = false;
    bool visible_while_box_open = false;
    loomfold::testing::ModalAnswer answers([&](QWidget* modal) {
      if (qobject_cast<QFileDialog*>(modal) != nullptr) {
        TypeAndConfirm(modal, target);
        return false;
      }
      auto* box = qobject_cast<QMessageBox*>(modal);
      if (box == nullptr || box->text() != QStringLiteral("Stream write error.")) return false;
      box_seen = true;
      window_shown_with_box = form_->isVisible();
      // A while with the box up: a held close must not come meanwhile.
      QTimer::singleShot(200, box, [&, box] {
        visible_while_box_open = form_->isVisible();
        box->buttons().first()->click();
      });
      return true;
    });
    {
      IoGate gate(IoGate::Op::kWrite, Folder() + "/", text.size() / 2, IoGate::Then::kHoldThenFail);
      QTest::mouseClick(Button("saveButton"), Qt::LeftButton);
      QVERIFY(gate.WaitReached());
      QTRY_VERIFY(Status()->CancelButton() != nullptr);
      RequestClose(*form_);
      gate.Release();
      QTRY_VERIFY_WITH_TIMEOUT(box_seen, 20000);
      QVERIFY(loomfold::test::WaitForRunEnd(*form_));
    }
    QVERIFY(window_shown_with_box);
    QVERIFY(visible_while_box_open);
    QTRY_VERIFY(!form_->isVisible());
    QFile saved(target);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), QByteArray("old"));
  }

  // While the merge's failure box is open the run still holds: a press of
  // 批量合并 or 保存内容 through the accessibility bus starts nothing.
  void noCommandWhileTheFailureBoxIsOpen() {
    const std::vector<std::string> texts = MakeFiles();
    QCOMPARE(static_cast<int>(texts.size()), kFiles);
    int boxes = 0;
    QPointer<QMessageBox> last_box;
    bool active_with_box = false;
    bool run_with_box = false;
    bool second_run = false;
    bool dialog = false;
    loomfold::testing::ModalAnswer answers([&](QWidget* modal) {
      if (qobject_cast<QFileDialog*>(modal) != nullptr) {
        dialog = true;
        static_cast<QDialog*>(modal)->reject();
        return false;
      }
      auto* box = qobject_cast<QMessageBox*>(modal);
      if (box == nullptr || box == last_box) return false;
      last_box = box;
      ++boxes;
      active_with_box = BusyRun::Active();
      loomfold::BusyRun* const run = form_->CurrentRun();
      run_with_box = run != nullptr;
      PressThroughAccessibility(Button("mergeButton"));
      PressThroughAccessibility(Button("saveButton"));
      second_run = form_->CurrentRun() != run;
      // Closed well after the presses' own delayed clicks, which must meet
      // the open box (a press clicks its button about 100 ms later).
      QTimer::singleShot(400, box, [box] { box->buttons().first()->click(); });
      return false;  // answers a second box too, should one come
    });
    std::string all;
    for (const std::string& text : texts) all += text;
    {
      MergeGate gate(all.size() / 2, false, MergeGate::Then::kFail);
      Merge();
    }
    QTest::qWait(300);
    QCOMPARE(boxes, 1);
    QVERIFY(active_with_box);
    QVERIFY(run_with_box);
    QVERIFY(!second_run);
    QVERIFY(!dialog);
    QVERIFY(WholeFilesOf(form_->View().Text(), texts) > 0);
    QVERIFY(!BusyRun::Active());
  }

  // During a run no click, key, drop or accessible press reaches anything but
  // the cancel button; Esc before the bar shows stops nothing.
  void inputIgnoredDuringARun() {
    const std::vector<std::string> texts = MakeFiles();
    std::string all;
    for (const std::string& text : texts) all += text;
    int clicks = 0;
    for (const char* name : {"saveButton", "chooseFolderButton", "exitButton", "upgradeButton"}) {
      connect(Button(name), &QPushButton::clicked, this, [&clicks] { ++clicks; });
    }
    bool modal_seen = false;
    loomfold::testing::ModalAnswer answers([&](QWidget* modal) {
      modal_seen = true;
      modal->close();
      return false;
    });
    {
      MergeGate gate(all.size() / 2, false, MergeGate::Then::kHold);
      QTest::mouseClick(Button("mergeButton"), Qt::LeftButton);
      QVERIFY(gate.WaitReached());
      loomfold::BusyRun* const run = form_->CurrentRun();
      // Esc before the bar is up stops nothing. (The bar comes from a timer,
      // which no key below can let run.)
      if (Status()->CancelButton() == nullptr) QTest::keyClick(Editor(), Qt::Key_Escape);
      QTest::mouseClick(Button("saveButton"), Qt::LeftButton);
      QTest::mouseClick(Button("mergeButton"), Qt::LeftButton);
      QTest::keyClicks(Editor(), QStringLiteral("typed"));
      QCOMPARE(clicks, 0);
      // The bus presses the buttons (they emit clicked), but no command runs.
      PressThroughAccessibility(Button("saveButton"));
      PressThroughAccessibility(Button("mergeButton"));
      PressThroughAccessibility(Button("exitButton"));
      QCOMPARE(form_->CurrentRun(), run);
      QTRY_VERIFY(Status()->CancelButton() != nullptr);
      // An accessible press clicks its button a moment later, as a pressed
      // key does (save and exit are counted).
      QTRY_COMPARE(clicks, 2);
      clicks = 0;
      QTest::mouseClick(Button("saveButton"), Qt::LeftButton);
      QTest::keyClicks(Editor(), QStringLiteral("typed"));
      QVERIFY(!run->CancelRequested());
      gate.Release();
      QVERIFY(loomfold::test::WaitForRunEnd(*form_));
    }
    QVERIFY(form_->View().Text() == all);
    QCOMPARE(clicks, 0);
    QVERIFY(!modal_seen);
    QVERIFY(form_->isVisible());
    QCOMPARE(Status()->PanelText(0), QStringLiteral("共读取:%1个TXT文件").arg(kFiles));
  }
};

LOOMFOLD_APP_TEST_MAIN(LiveRunTest)
#include "live_run_test.moc"
