// The merge through the real window while files are read ahead: the view's
// document, the first failing file of a long list, and a long run that keeps
// the window alive behind a progress bar while it takes no input.
#include "app/busy_run.h"
#include "app/main_window.h"
#include "app/merged_view.h"
#include "merge/collect_files.h"
#include "platform/internal/syscalls.h"
#include "tests/app/app_test.h"
#include "tests/merge/spoiled_open.h"
#include "widgets/status_bar.h"

#include <Qsci/qsciscintilla.h>

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QCloseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QSpontaneKeyEvent>
#include <QTemporaryDir>
#include <QWindow>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using loomfold::MainWindow;
using loomfold::test::BoxSeen;
using loomfold::test::WriteFile;
using loomfold::testing::Spoil;

namespace {

// Every read of a file takes a while, so that a run of a hundred small files
// lasts well past the moment the window is kept alive.
ssize_t SlowRead(int fd, void* buf, size_t count) {
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return loomfold::sys::Defaults().read(fd, buf, count);
}

class SlowReads {
 public:
  SlowReads() : scoped_(Table()) {}

 private:
  static loomfold::sys::Syscalls Table() {
    loomfold::sys::Syscalls table = loomfold::sys::Ops();
    table.read = SlowRead;
    return table;
  }
  loomfold::sys::ScopedSyscallOverride scoped_;
};

}  // namespace

class BusyMergeTest : public QObject, loomfold::test::WindowOnTempFolder {
  Q_OBJECT

  QPushButton* Button(const char* name) const {
    return form_->findChild<QPushButton*>(QString::fromLatin1(name));
  }
  QString Path(const std::string& name) const { return dir_->filePath(QString::fromStdString(name)); }
  std::vector<std::string> Listed() const {
    std::vector<std::string> listed;
    loomfold::CollectFiles(Folder(), listed, "*.txt");
    return listed;
  }

 private slots:
  void init() { Open(); }
  void cleanup() { Close(); }

  // One default style for everything: the document keeps no style bytes, and
  // its positions are 64-bit. What the editor's settings put on the document
  // (code page, line ends, tab width) holds for this document.
  void documentWithoutStyles() {
    QsciScintilla* editor = Editor();
    QCOMPARE(editor->SendScintilla(QsciScintillaBase::SCI_GETDOCUMENTOPTIONS),
             long{QsciScintillaBase::SC_DOCUMENTOPTION_STYLES_NONE |
                  QsciScintillaBase::SC_DOCUMENTOPTION_TEXT_LARGE});
    QCOMPARE(editor->SendScintilla(QsciScintillaBase::SCI_GETCODEPAGE), long{QsciScintillaBase::SC_CP_UTF8});
    QCOMPARE(editor->SendScintilla(QsciScintillaBase::SCI_GETEOLMODE), long{QsciScintillaBase::SC_EOL_CRLF});
    QCOMPARE(editor->SendScintilla(QsciScintillaBase::SCI_GETTABWIDTH), 8L);
    QVERIFY(WriteFile(Path("a.txt"), "\xEF\xBB\xBF" "中文 line\r\nsecond"));
    Merge();
    QCOMPARE(form_->View().Text(), std::string("中文 line\r\nsecond\r\n\r\n"));
    // Caret, selection and typing as in any editor.
    editor->setFocus();
    editor->SendScintilla(QsciScintillaBase::SCI_DOCUMENTSTART);
    QTest::keyClick(editor, Qt::Key_End, Qt::ShiftModifier);
    QCOMPARE(editor->selectedText(), QStringLiteral("中文 line"));
    QCOMPARE(editor->SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, 3UL), 0L);
    QTest::keyClicks(editor, QStringLiteral("x"));
    QCOMPARE(form_->View().Text(), std::string("x\r\nsecond\r\n\r\n"));
    QCOMPARE(editor->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS), 1L);
    QVERIFY(!editor->grab().isNull());
    // The accessibility text is the text.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(editor);
    QVERIFY(accessible != nullptr && accessible->textInterface() != nullptr);
    QAccessibleTextInterface* text = accessible->textInterface();
    QCOMPARE(text->text(0, text->characterCount()), QStringLiteral("x\r\nsecond\r\n\r\n"));
    // Scrolling, down and across.
    QVERIFY(WriteFile(Path("a.txt"), std::string(5000, 'w') + std::string(400, '\n')));
    Merge();
    editor->SendScintilla(QsciScintillaBase::SCI_LINESCROLL, 10UL, 50L);
    QCOMPARE(editor->SendScintilla(QsciScintillaBase::SCI_GETFIRSTVISIBLELINE), 50L);
    QVERIFY(editor->SendScintilla(QsciScintillaBase::SCI_GETXOFFSET) > 0);
  }

  // A long list whose first, middle or last file fails as it is opened: the
  // earlier texts, the message, and the status texts of the run before.
  void firstFailingFileOfALongList_data() {
    QTest::addColumn<int>("spoil");
    QTest::addColumn<int>("position");
    for (const Spoil how : {Spoil::kDirectory, Spoil::kUnderRegularFile, Spoil::kRemoved}) {
      for (const char* where : {"first", "middle", "last"}) {
        const int position = where[0] == 'f' ? 0 : where[0] == 'm' ? 1 : 2;
        QTest::addRow("%s, %s", loomfold::testing::SpoilName(how), where)
            << static_cast<int>(how) << position;
      }
    }
  }
  void firstFailingFileOfALongList() {
    QFETCH(int, spoil);
    QFETCH(int, position);
    constexpr int kFiles = 30;
    std::map<std::string, std::string> texts;
    for (int i = 0; i < kFiles; ++i) {
      const std::string name = "f" + std::to_string(i) + ".txt";
      std::string bytes;
      for (int n = 0; n < (i % 4 == 0 ? 30000 : 2); ++n) bytes += name + " line\r\n";
      QVERIFY(WriteFile(Path(name), bytes));
      texts[Folder() + "/" + name] = bytes + "\r\n";
    }
    QVERIFY(WriteFile(Path("plain.dat"), "regular"));
    // The status texts of an earlier run, in another folder.
    QTemporaryDir other;
    QVERIFY(WriteFile(other.filePath(QStringLiteral("o.txt")), "o1\r\no2\r\no3"));
    form_->CurrentSession().work_folder =
        loomfold::WorkFolder::FromUser(loomfold::test::Native(other.path()));
    Merge();
    QCOMPARE(Status()->PanelText(0), QStringLiteral("共读取:1个TXT文件"));
    QCOMPARE(Status()->PanelText(1), QStringLiteral("共:4行"));

    const std::vector<std::string> listed = Listed();
    QCOMPARE(static_cast<int>(listed.size()), kFiles);
    const std::size_t failing = position == 0 ? 0 : position == 1 ? kFiles / 2 : kFiles - 1;
    std::string expected;
    for (std::size_t i = 0; i < failing; ++i) expected += texts.at(listed[i]);

    form_->CurrentSession().work_folder = loomfold::WorkFolder::FromUser(Folder());
    BoxSeen seen;
    const auto box = loomfold::test::AnswerMessageBox(seen);
    {
      loomfold::testing::ScopedSpoiledOpen spoiled(listed[failing], static_cast<Spoil>(spoil),
                                                   Folder() + "/plain.dat");
      Merge();
      QVERIFY(spoiled.Spoiled());
    }
    QVERIFY(seen.shown);
    QCOMPARE(seen.text, QStringLiteral("该目录下不存在txt文件"));
    QCOMPARE(form_->View().Text().size(), expected.size());
    QVERIFY(form_->View().Text() == expected);
    QCOMPARE(Status()->PanelText(0), QStringLiteral("共读取:1个TXT文件"));
    QCOMPARE(Status()->PanelText(1), QStringLiteral("共:4行"));
    QVERIFY(Status()->ProgressBar() == nullptr);
    QVERIFY(QApplication::overrideCursor() == nullptr);
  }

  // Past the first moments of a long run the window runs its events: a timer
  // fires, the status bar shows files done out of all files. A click and a
  // key meanwhile do nothing, not even after the run; at its end the bar is
  // gone and the texts are the run's own.
  void longRunKeepsTheWindowAliveAndTakesNoInput() {
    constexpr int kFiles = 240;
    std::string expected;
    for (int i = 0; i < kFiles; ++i) QVERIFY(WriteFile(Path("f" + std::to_string(i) + ".txt"), "x"));
    for (std::size_t i = 0; i < Listed().size(); ++i) expected += "x\r\n\r\n";
    int save_clicks = 0;
    connect(Button("saveButton"), &QPushButton::clicked, this, [&save_clicks] { ++save_clicks; });
    Editor()->setText(QStringLiteral("typed"));

    struct Seen {
      bool fired = false;
      bool bar = false;
      QString name;
      int maximum = -1;
      int value = -1;
      double accessible_maximum = -1;
    } seen;
    QTimer::singleShot(600, this, [&] {
      seen.fired = true;
      QProgressBar* bar = Status()->ProgressBar();
      seen.bar = bar != nullptr && bar->isVisible();
      if (bar == nullptr) return;
      seen.maximum = bar->maximum();
      seen.value = bar->value();
      QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(bar);
      if (accessible != nullptr) {
        seen.name = accessible->text(QAccessible::Name);
        if (accessible->valueInterface() != nullptr) {
          seen.accessible_maximum = accessible->valueInterface()->maximumValue().toDouble();
        }
      }
      QTest::mouseClick(Button("saveButton"), Qt::LeftButton);
      QTest::keyClicks(Editor(), QStringLiteral("typed during the run"));
    });
    {
      const SlowReads slow;
      Merge();
    }
    QVERIFY(seen.fired);
    QVERIFY(seen.bar);
    QCOMPARE(seen.maximum, static_cast<int>(Listed().size()));
    QVERIFY(seen.value >= 0 && seen.value <= seen.maximum);
    QVERIFY(!seen.name.isEmpty());
    QCOMPARE(seen.accessible_maximum, static_cast<double>(Listed().size()));
    // The run is over: its texts, its merged text, no bar, nothing typed or saved.
    QCOMPARE(Status()->PanelText(0), QStringLiteral("共读取:%1个TXT文件").arg(Listed().size()));
    QCOMPARE(Status()->PanelText(1), QStringLiteral("共:%1行").arg(2 * Listed().size()));
    QVERIFY(form_->View().Text() == expected);
    QVERIFY(Status()->ProgressBar() == nullptr);
    QVERIFY(Status()->findChildren<QProgressBar*>().isEmpty());
    QVERIFY(form_->isVisible());
    QTest::qWait(200);
    QCOMPARE(save_clicks, 0);
    QVERIFY(QApplication::activeModalWidget() == nullptr);
    QVERIFY(form_->View().Text() == expected);
    QVERIFY(form_->isVisible());
  }

  // The same for a command that counts bytes, as the save does: the bar
  // shows the share done and holds sizes past 2 GiB; it goes at the end.
  void busyRunInBytes() {
    loomfold::StatusBar* status = Status();
    std::atomic<bool> reported{false};
    std::atomic<bool> release{false};
    struct Seen {
      bool bar = false;
      QString name;
      int maximum = -1;
      int value = -1;
      QString text;
    } seen;
    bool ended = false;
    {
      loomfold::BusyRun busy(*form_, *status, QStringLiteral("保存进度"), loomfold::BusyRun::Unit::kBytes,
                             loomfold::BusyRun::OnClose::kFinish);
      connect(&busy, &loomfold::BusyRun::ended, this, [&ended] { ended = true; });
      QVERIFY(loomfold::BusyRun::Active());
      busy.Start(
          [&] {
            busy.Progress(0, std::uint64_t{6} << 30);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            busy.Progress(std::uint64_t{3} << 30, std::uint64_t{6} << 30);
            reported = true;
            while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
          },
          [](std::exception_ptr) -> QWidget* { return nullptr; });
      QVERIFY(status->ProgressBar() == nullptr);
      QTRY_VERIFY(reported && status->ProgressBar() != nullptr);
      QTRY_COMPARE(status->ProgressBar()->value(), 3 << 20);
      QProgressBar* bar = status->ProgressBar();
      seen.bar = bar->isVisible();
      seen.name = bar->accessibleName();
      seen.maximum = bar->maximum();
      seen.text = bar->text();
      release = true;
      QTRY_VERIFY(ended);
      QVERIFY(status->ProgressBar() == nullptr);
    }
    QVERIFY(seen.bar);
    QCOMPARE(seen.name, QStringLiteral("保存进度"));
    QCOMPARE(seen.maximum, 6 << 20);
    QCOMPARE(seen.text, QStringLiteral("50%"));
    QVERIFY(!loomfold::BusyRun::Active());
  }

  // A short run never shows the bar or the button: the window looks as it
  // did, and takes the run's texts at its end.
  void shortRunShowsNoBar() {
    QVERIFY(WriteFile(Path("a.txt"), "a"));
    struct BarWatch : QObject {
      bool seen = false;
      bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show &&
            (qobject_cast<QProgressBar*>(watched) != nullptr ||
             watched->objectName() == QStringLiteral("cancelButton"))) {
          seen = true;
        }
        return false;
      }
    } watch;
    qApp->installEventFilter(&watch);
    Merge();
    qApp->removeEventFilter(&watch);
    QVERIFY(!watch.seen);
    QVERIFY(Status()->ProgressBar() == nullptr);
    QCOMPARE(Status()->PanelText(0), QStringLiteral("共读取:1个TXT文件"));
    QCOMPARE(form_->View().Text(), std::string("a\r\n\r\n"));
  }
};

LOOMFOLD_APP_TEST_MAIN(BusyMergeTest)
#include "busy_merge_test.moc"
