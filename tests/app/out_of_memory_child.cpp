// The child process of the out-of-memory tests: the real main window under
// an address-space limit that leaves too little room for the operation named
// by the one argument, with memory enough for the rest. It prints what it
// saw; it ends with exit code 0 only when the program went on.
#include <Qsci/qsciscintilla.h>

#include <QAccessible>
#include <QClipboard>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/busy_run.h"
#include "app/main_window.h"
#include "app/merged_view.h"
#include "merge/collect_files.h"
#include "tests/support/modal_answer.h"
#include "widgets/document_loader.h"
#include "widgets/editor_memory.h"
#include "widgets/plain_editing.h"
#include "widgets/status_bar.h"
#include "widgets/view_accessibility.h"

namespace {

constexpr std::size_t kMB = std::size_t{1} << 20;

std::size_t AddressSpaceInUse() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmSize:", 0) == 0) return std::stoul(line.substr(7)) * 1024;
  }
  return 0;
}

// Leaves headroom bytes of address space beyond what is in use now.
class AddressSpaceLimit {
 public:
  explicit AddressSpaceLimit(std::size_t headroom) {
    getrlimit(RLIMIT_AS, &old_);
    rlimit limit = old_;
    limit.rlim_cur = AddressSpaceInUse() + headroom;
    setrlimit(RLIMIT_AS, &limit);
  }
  ~AddressSpaceLimit() { Lift(); }
  AddressSpaceLimit(const AddressSpaceLimit&) = delete;
  AddressSpaceLimit& operator=(const AddressSpaceLimit&) = delete;
  void Lift() { setrlimit(RLIMIT_AS, &old_); }

 private:
  rlimit old_{};
};

// Lines of ASCII, the last one ending in CR LF.
std::string Lines(std::size_t size, char letter) {
  std::string text;
  text.reserve(size);
  const std::string line = std::string(78, letter) + "\r\n";
  while (text.size() + line.size() <= size) text += line;
  return text;
}

void Say(const char* what) { std::printf("%s\n", what); }

// Runs the events until the window's merge or save and its message are over.
void WaitForRunEnd(const loomfold::MainWindow& window) {
  while (window.CurrentRun() != nullptr || loomfold::BusyRun::Active()) QTest::qWait(1);
}
void Say(const char* what, const QString& text) { std::printf("%s: %s\n", what, qPrintable(text)); }

// Answers every box that comes up with its default button, noting its text.
class BoxAnswers {
 public:
  BoxAnswers()
      : answer_([this](QWidget* modal) {
          if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            texts_ << box->objectName() + QStringLiteral(" ") + box->text();
            box->defaultButton() != nullptr ? box->defaultButton()->click() : box->accept();
          }
          return false;
        }) {}
  void Report() const {
    for (const QString& text : texts_) Say("box", text);
  }

 private:
  QStringList texts_;
  loomfold::testing::ModalAnswer answer_;
};

void ReportText(QsciScintilla& editor, const std::string& expected) {
  auto& view = *static_cast<loomfold::MainWindow*>(editor.window());
  Say(view.View().TextView() == expected ? "text: intact" : "text: changed");
}

// Runs the case from the event loop, so that nothing it throws has a handler
// of its own between it and the application object.
int RunCase(const std::string& name, loomfold::MainWindow& window, QsciScintilla& editor) {
  BoxAnswers boxes;
  const std::string text = Lines(128 * kMB, 'a');

  if (name == "typing") {
    editor.SendScintilla(QsciScintillaBase::SCI_SETTEXT, uintptr_t{0}, text.c_str());
    {
      AddressSpaceLimit limit(96 * kMB);
      QTest::keyClicks(&editor, QStringLiteral("abc"));
    }
    ReportText(editor, text);
    QTest::keyClicks(&editor, QStringLiteral("z"));
    Say(window.View().TextView() == "z" + text ? "typing: goes on" : "typing: stuck");
  } else if (name == "paste_key" || name == "paste_menu") {
    editor.SendScintilla(QsciScintillaBase::SCI_SETTEXT, uintptr_t{0}, text.c_str());
    QApplication::clipboard()->setText(QString(64 * kMB, u'b'));
    const auto paste = [&] {
      if (name == "paste_key") {
        QTest::keyClick(&editor, Qt::Key_V, Qt::ControlModifier);
      } else {
        QMenu* menu = loomfold::CreateEditContextMenu(editor);
        menu->popup(editor.mapToGlobal(QPoint(10, 10)));
        QTest::keyClick(menu, Qt::Key_P);
        menu->close();
      }
    };
    {
      AddressSpaceLimit limit(96 * kMB);
      paste();
    }
    ReportText(editor, text);
    QApplication::clipboard()->setText(QStringLiteral("ok"));
    paste();
    Say(window.View().TextView() == "ok" + text ? "paste: goes on" : "paste: stuck");
  } else if (name == "accessible") {
    editor.SendScintilla(QsciScintillaBase::SCI_SETTEXT, uintptr_t{0}, text.c_str());
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&editor);
    QAccessibleTextInterface* text_interface =
        accessible != nullptr ? accessible->textInterface() : nullptr;
    if (text_interface == nullptr) {
      Say("accessible: no text interface");
      return 1;
    }
    AddressSpaceLimit limit(32 * kMB);
    const QString value = accessible->text(QAccessible::Value);
    const int count = text_interface->characterCount();
    const QString whole = text_interface->text(0, count);
    int line_start = 0;
    int line_end = 0;
    const QString last_line =
        text_interface->textAtOffset(count - 3, QAccessible::LineBoundary, &line_start, &line_end);
    int word_start = 0;
    int word_end = 0;
    const QString word =
        text_interface->textAtOffset(count / 2, QAccessible::WordBoundary, &word_start, &word_end);
    limit.Lift();
    const auto prefix = QString::fromStdString(text.substr(0, loomfold::kAccessibleTextLimit));
    Say(count == static_cast<int>(text.size()) ? "count: exact" : "count: wrong");
    Say(value == prefix && whole == prefix ? "value: bounded" : "value: wrong");
    Say(last_line == QString(78, u'a') + QStringLiteral("\r\n") && line_start == count - 80 &&
                line_end == count
            ? "line: exact"
            : "line: wrong");
    Say(word == QString(78, u'a') && word_start == count / 2 / 80 * 80 ? "word: exact"
                                                                       : "word: wrong");
    ReportText(editor, text);
  } else if (name == "reserve") {
    // A merge's reservation that does not fit is refused before anything of
    // the view's document changes.
    editor.SendScintilla(QsciScintillaBase::SCI_SETTEXT, uintptr_t{0}, "start\r\n");
    {
      AddressSpaceLimit limit(96 * kMB);
      try {
        loomfold::DocumentLoader loader(editor);
        loader.Reserve(512 * kMB);
        Say("reserve: taken");
      } catch (const std::bad_alloc&) {
        Say("reserve: refused");
      }
    }
    editor.SendScintilla(QsciScintillaBase::SCI_APPENDTEXT, static_cast<uintptr_t>(text.size()),
                       text.c_str());
    ReportText(editor, "start\r\n" + text);
  } else if (name == "merge_fits") {
    // A merge's text that fits in the room left, though not twice over: the
    // loader's document takes no undo copy and no conversion, unlike a
    // paste of the same text.
    editor.SendScintilla(QsciScintillaBase::SCI_SETTEXT, uintptr_t{0}, "start\r\n");
    const std::size_t size = 256 * kMB;
    const std::string piece = Lines(4 * kMB, 'm');
    const std::size_t pieces = size / piece.size();
    {
      AddressSpaceLimit limit(size * 9 / 4);
      Say(loomfold::EditorHasRoomFor(editor, size) ? "paste check: taken" : "paste check: refused");
      try {
        // As a merge fills its document and the view takes it at the end.
        loomfold::DocumentLoader loader(editor);
        loader.Reserve(7 + pieces * piece.size());
        Say("reserve: taken");
        loader.Append("start\r\n");
        for (std::size_t i = 0; i < pieces; ++i) loader.Append(piece);
        loomfold::SetLoadedDocument(editor, loader.Finish());
      } catch (const std::bad_alloc&) {
        Say("reserve: refused");
      }
    }
    const std::string_view merged = window.View().TextView();
    bool whole = merged.size() == 7 + pieces * piece.size() && merged.substr(0, 7) == "start\r\n";
    for (std::size_t i = 0; whole && i < pieces; ++i) {
      whole = merged.substr(7 + i * piece.size(), piece.size()) == piece;
    }
    Say(whole ? "text: whole" : "text: not whole");
    Say(loomfold::TakeEditorAllocationFailure(editor) ? "editor: failed to allocate"
                                                    : "editor: no failure");
  } else if (name == "handler") {
    // A handler of the event loop whose allocation fails, with nothing of its
    // own to catch it: the application object's net.
    editor.SendScintilla(QsciScintillaBase::SCI_SETTEXT, uintptr_t{0}, text.c_str());
    QObject greedy;
    QTimer::singleShot(0, &greedy, [] {
      const std::string copy(std::size_t{1} << 30, 'x');
      Say(copy.empty() ? "" : "allocated");
    });
    {
      AddressSpaceLimit limit(96 * kMB);
      QTest::qWait(50);
    }
    ReportText(editor, text);
  } else if (name == "merge") {
    QTemporaryDir dir;
    const std::string folder = QFile::encodeName(dir.path()).toStdString() + "/";
    std::ofstream(folder + "a.txt", std::ios::binary) << "a1\r\na2\r\n";
    std::ofstream(folder + "c.txt", std::ios::binary) << "c1";
    std::ofstream(folder + "d.txt", std::ios::binary) << "";
    std::ofstream(folder + "big.txt", std::ios::binary) << Lines(384 * kMB, 'b');
    // The run may end anywhere before the big file's text would go in (the
    // view may not even take the reservation): what it appended is the texts
    // of the files before that point, in listing order, and nothing else.
    std::vector<std::string> files;
    loomfold::CollectFiles(folder, files, "*.txt");
    std::vector<std::string> kept_texts{""};
    for (const std::string& path : files) {
      if (path.ends_with("big.txt")) break;
      kept_texts.push_back(kept_texts.back() + (path.ends_with("a.txt")   ? "a1\r\na2\r\n\r\n"
                                                : path.ends_with("c.txt") ? "c1\r\n\r\n"
                                                                          : "\r\n"));
    }
    std::string whole;  // the small files alone, in listing order
    for (const std::string& path : files) {
      whole += path.ends_with("a.txt")   ? "a1\r\na2\r\n\r\n"
               : path.ends_with("c.txt") ? "c1\r\n\r\n"
               : path.ends_with("d.txt") ? "\r\n"
                                         : "";
    }
    auto* status = window.findChild<loomfold::StatusBar*>();
    const QString before = status->PanelText(0) + status->PanelText(1);
    window.CurrentSession().work_folder = loomfold::WorkFolder::FromUser(folder);
    auto* merge_button = window.findChild<QPushButton*>(QStringLiteral("mergeButton"));
    {
      // Less room than the big file's text needs in the view: the run
      // fails, and Scintilla's document must never fail to grow (see
      // widgets/editor_memory.h).
      AddressSpaceLimit limit(300 * kMB);
      merge_button->click();
      WaitForRunEnd(window);
    }
    const std::string_view merged = window.View().TextView();
    Say(std::find(kept_texts.begin(), kept_texts.end(), merged) != kept_texts.end()
            ? "text: what was appended"
            : "text: changed");
    Say(status->PanelText(0) + status->PanelText(1) == before ? "status: unchanged"
                                                              : "status: changed");
    // The view takes the next run whole.
    QFile::remove(QString::fromStdString(folder + "big.txt"));
    merge_button->click();
    WaitForRunEnd(window);
    Say(window.View().TextView() == whole &&
                status->PanelText(0) == QStringLiteral("共读取:3个TXT文件") &&
                status->PanelText(1) == QStringLiteral("共:6行")
            ? "next merge: whole"
            : "next merge: wrong");
  } else {
    Say("unknown case");
    return 1;
  }
  boxes.Report();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string name = argv[1];
  // One heap for all threads: a thread's own heap would reserve 64 MB of
  // address space at its first allocation, and Qt's painting waits forever
  // for a pool thread that could not start under the limit.
  mallopt(M_ARENA_MAX, 1);
  QStandardPaths::setTestModeEnabled(true);
  loomfold::Application app(argc, argv);
  loomfold::SetUpApplication(app);
  loomfold::MainWindow window;
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) return 3;
  auto* editor = window.findChild<QsciScintilla*>(QStringLiteral("mergedView"));
  editor->setFocus();
  int code = 4;
  QTimer::singleShot(0, &window, [&] {
    code = RunCase(name, window, *editor);
    // The loop runs on after the case: the program went on.
    QTimer::singleShot(0, &window, [&] {
      Say("went on");
      window.close();
    });
  });
  const int loop = QApplication::exec();
  std::fflush(stdout);
  return loop != 0 ? loop : code;
}
