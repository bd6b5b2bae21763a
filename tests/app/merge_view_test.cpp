// The folder merge through the window's button into the QScintilla view:
// status texts, the view's text byte for byte, the failure box, undo.
#include "app/busy_run.h"
#include "app/document_merge.h"
#include "app/main_window.h"
#include "app/merged_view.h"
#include "merge/folder_merge.h"
#include "tests/app/app_test.h"
#include "tests/app/view_text.h"
#include "widgets/status_bar.h"

#include <Qsci/qsciscintilla.h>

#include <QPushButton>
#include <QTemporaryDir>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using loomfold::MainWindow;
using loomfold::test::BoxSeen;
using loomfold::test::WriteFile;

namespace {

const std::string kBom = "\xEF\xBB\xBF";

// The merged text as the rules give it, for files whose content is UTF-8
// after a mark (or plain ASCII): each line end becomes CR LF, the last line
// gets one, a U+0000 ends the text, and one more CR LF follows each file.
std::string ExpectedFileText(std::string bytes) {
  if (bytes.rfind(kBom, 0) == 0) bytes.erase(0, kBom.size());
  std::string out;
  std::size_t i = 0;
  while (i < bytes.size() && bytes[i] != '\0') {
    const std::size_t end = bytes.find_first_of(std::string_view("\r\n\0", 3), i);
    const std::size_t stop = end == std::string::npos ? bytes.size() : end;
    out.append(bytes, i, stop - i);
    out += "\r\n";
    i = stop;
    if (i < bytes.size() && bytes[i] == '\r') ++i;
    if (i < bytes.size() && bytes[i] == '\n') ++i;
  }
  return out + "\r\n";
}

}  // namespace

class MergeViewTest : public QObject, loomfold::test::WindowOnTempFolder {
  Q_OBJECT

  std::string ViewText() const { return form_->View().Text(); }
  QString Path(const char* name) const { return dir_->filePath(QString::fromUtf8(name)); }
  // What files merge to, given in the order the folder lists them: by name,
  // case-insensitively, as NTFS keeps them.
  using Files = std::vector<std::pair<std::string, std::string>>;
  static std::string ExpectedMerge(const Files& files_in_folder_order) {
    std::string text;
    for (const auto& [name, bytes] : files_in_folder_order) text += ExpectedFileText(bytes);
    return text;
  }

  // A merge's steps, given here rather than read from files, run as the
  // window's merge command runs a merge: on a run's worker into the merge's
  // document, which goes into the view at the run's end. Whether the run
  // ended, and without a failure.
  bool MergeSteps(std::function<void(loomfold::DocumentMerge&)> steps) {
    auto run = std::make_unique<loomfold::BusyRun>(*form_, *Status(), QStringLiteral("合并进度"),
                                                   loomfold::BusyRun::Unit::kFiles,
                                                   loomfold::BusyRun::OnClose::kCancel);
    auto merge = std::make_shared<loomfold::DocumentMerge>(*Editor(), *run, form_->View().BeginRun());
    bool failed = false;
    run->Start([merge, steps = std::move(steps)] { steps(*merge); },
               [this, merge, &failed](std::exception_ptr failure) {
                 failed = failure != nullptr;
                 return form_->View().EndRun(*merge);
               });
    return loomfold::test::WaitForRunEnd(*form_) && !failed;
  }

 private slots:
  void init() { Open(); }
  void cleanup() { Close(); }

  void workedExample() {
    QVERIFY(WriteFile(Path("b.txt"), "b1"));
    QVERIFY(WriteFile(Path("a.txt"), "a1\r\na2"));
    Merge();
    QCOMPARE(Status()->PanelText(0), QStringLiteral("共读取:2个TXT文件"));
    QCOMPARE(Status()->PanelText(1), QStringLiteral("共:5行"));
    QCOMPARE(ViewText(), std::string("a1\r\na2\r\n\r\nb1\r\n\r\n"));
    QCOMPARE(ViewText().size(), std::size_t{16});
    QVERIFY(QApplication::overrideCursor() == nullptr);
  }

  void noFilesIsNoFailure() {
    form_->CurrentSession().work_folder = loomfold::WorkFolder::FromUser(
        loomfold::test::Native(dir_->filePath(QStringLiteral("missing"))));
    Editor()->setText(QStringLiteral("typed"));
    BoxSeen seen;
    const auto answer = loomfold::test::AnswerMessageBox(seen);
    Merge();
    QVERIFY(!seen.shown);
    QCOMPARE(ViewText(), std::string());
    QCOMPARE(Status()->PanelText(0), QStringLiteral("共读取:0个TXT文件"));
    QCOMPARE(Status()->PanelText(1), QStringLiteral("共:0行"));
  }

  // The view holds the merged text exactly: no conversion of U+00A0, U+FEFF,
  // tabs, CJK or emoji, every line end as CR LF, a line of a megabyte whole.
  void viewHoldsTheMergedTextExactly() {
    std::string long_line = kBom;
    for (int i = 0; long_line.size() < 1024 * 1024; ++i) long_line += i % 7 == 0 ? "\xE6\x96\x87" : "w";
    const Files files{
        {"cr.txt", kBom + "x1\ry2\rz3"},
        {"empty.txt", ""},
        {"lf.txt", kBom + "l1\nl2\n"},
        {"long.txt", long_line + "\r\n"},
        {"mixed.txt", kBom + "m1\r\nm2\nm3\rm4\n\r\r\nm5"},
        {"plain.txt", "ascii only, no mark\r\n\t tab line"},
        {"specials.txt", kBom + "nb\xC2\xA0sp\tt\xE2\x80\x8B" "ab\tz\r\n\xEF\xBB\xBF" "bom mid \xEF\xBB\xBF|\r\n"
                                "\xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80 end"},
    };
    for (const auto& [name, bytes] : files) QVERIFY(WriteFile(Path(name.c_str()), bytes));
    Merge();
    const std::string expected = ExpectedMerge(files);
    QCOMPARE(ViewText().size(), expected.size());
    QVERIFY(ViewText() == expected);
    QCOMPARE(Status()->PanelText(0), QStringLiteral("共读取:7个TXT文件"));
    QCOMPARE(Status()->PanelText(1),
             QStringLiteral("共:%1行").arg(loomfold::CountMergedLines(expected)));
    // The merge once more gives the same text: it starts from empty.
    Merge();
    QVERIFY(ViewText() == expected);
  }

  // A failed run keeps what it appended and the status texts, and says so in
  // the plain box: caption "Loomfold", no icon, one button "OK".
  void failureBox() {
    QVERIFY(WriteFile(Path("good.txt"), "g1\r\n"));
    Merge();
    QCOMPARE(Status()->PanelText(0), QStringLiteral("共读取:1个TXT文件"));
    QFile huge(Path("huge.txt"));  // 2 GiB, sparse: too large to load
    QVERIFY(huge.open(QIODevice::WriteOnly));
    if (!huge.resize(qint64{1} << 31)) QSKIP("no sparse 2 GiB file here");
    huge.close();

    BoxSeen seen;
    const auto box = loomfold::test::AnswerMessageBox(seen);
    Merge();
    QVERIFY(seen.shown);
    QCOMPARE(seen.caption, QStringLiteral("Loomfold"));
    QCOMPARE(seen.text, QStringLiteral("该目录下不存在txt文件"));
    QCOMPARE(seen.icon, QMessageBox::NoIcon);
    QCOMPARE(seen.buttons, QStringList{QStringLiteral("OK")});
    QCOMPARE(seen.text_format, Qt::PlainText);
    QVERIFY(seen.parent == form_.get());
    QVERIFY(seen.application_modal);
    QCOMPARE(Status()->PanelText(0), QStringLiteral("共读取:1个TXT文件"));
    QCOMPARE(Status()->PanelText(1), QStringLiteral("共:2行"));
    // What came before the failing file in the listing stays in the view:
    // "good.txt" lists before "huge.txt".
    QCOMPARE(ViewText(), std::string("g1\r\n\r\n"));
    QVERIFY(QApplication::overrideCursor() == nullptr);
  }

  // The files merge in the folder's order, whatever order they were written
  // in: by name with each UTF-16 unit upper-cased, so "a" and "B" come before
  // "_" (above the capitals) and "é" (upper-cased to U+00C9) comes last.
  void mergeFollowsTheFolderOrder() {
    const Files in_folder_order{{"a.txt", "from a"}, {"B.txt", "from B"}, {"_c.txt", "from _c"},
                                {"\xC3\xA9.txt", "from e-acute"}};
    for (auto it = in_folder_order.rbegin(); it != in_folder_order.rend(); ++it) {
      QVERIFY(WriteFile(Path(it->first.c_str()), it->second));
    }
    Merge();
    QCOMPARE(ViewText(), std::string("from a\r\n\r\nfrom B\r\n\r\nfrom _c\r\n\r\nfrom e-acute\r\n\r\n"));
    QCOMPARE(ViewText(), ExpectedMerge(in_folder_order));
  }

  // The failure box does not sit under the run's wait cursor.
  void noWaitCursorOverTheFailureBox() {
    QFile huge(Path("huge.txt"));
    QVERIFY(huge.open(QIODevice::WriteOnly));
    if (!huge.resize(qint64{1} << 31)) QSKIP("no sparse 2 GiB file here");
    huge.close();
    Qt::CursorShape shape = Qt::WaitCursor;
    loomfold::test::ModalAnswer answer([&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      if (box == nullptr) return false;
      shape = QApplication::overrideCursor() ? QApplication::overrideCursor()->shape() : Qt::ArrowCursor;
      box->accept();
      return true;
    });
    Merge();
    QVERIFY(answer.Answered());
    QCOMPARE(shape, Qt::ArrowCursor);
  }

  // The merge is no undo step; what the user types afterwards is.
  void undoAfterAMerge() {
    QVERIFY(WriteFile(Path("a.txt"), "a1\r\n"));
    QsciScintilla* editor = Editor();
    const long mask = editor->SendScintilla(QsciScintillaBase::SCI_GETMODEVENTMASK);
    editor->setText(QStringLiteral("before"));
    Merge();
    QCOMPARE(ViewText(), std::string("a1\r\n\r\n"));
    QVERIFY(!editor->isUndoAvailable());
    QCOMPARE(editor->SendScintilla(QsciScintillaBase::SCI_GETMODEVENTMASK), mask);
    QVERIFY(editor->SendScintilla(QsciScintillaBase::SCI_GETUNDOCOLLECTION) != 0);
    editor->setFocus();
    editor->SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
    QTest::keyClicks(editor, QStringLiteral("xy"));
    QCOMPARE(ViewText(), std::string("a1\r\n\r\nxy"));
    QVERIFY(editor->isUndoAvailable());
    while (editor->isUndoAvailable()) editor->undo();
    QCOMPARE(ViewText(), std::string("a1\r\n\r\n"));
    // Typed text is lost at the next merge.
    QTest::keyClicks(editor, QStringLiteral("zz"));
    Merge();
    QCOMPARE(ViewText(), std::string("a1\r\n\r\n"));
  }

  // Whatever a merge appends reads back from the view byte for byte, and
  // lines count by CR LF.
  void viewAppendsExactly_data() {
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<int>("lines");
    QTest::newRow("CR only") << QByteArray("a\rb\r") << QByteArray("c\r") << 1;
    QTest::newRow("LF only") << QByteArray("a\nb\n") << QByteArray("\n") << 1;
    QTest::newRow("mixed") << QByteArray("a\r\nb\nc\r\r\n") << QByteArray("d") << 3;
    QTest::newRow("CR LF split across appends") << QByteArray("a\r") << QByteArray("\nb\r\n") << 2;
    QTest::newRow("no-break space") << QByteArray("a\xC2\xA0" "b\r\n") << QByteArray("\xC2\xA0\r\n") << 2;
    QTest::newRow("U+FEFF") << QByteArray("\xEF\xBB\xBF" "a\r\n") << QByteArray("b\xEF\xBB\xBF") << 2;
    QTest::newRow("tabs") << QByteArray("\t\ta\t\r\n") << QByteArray("\t") << 2;
    QTest::newRow("CJK and emoji") << QByteArray("\xE4\xB8\xAD\xE6\x96\x87\r\n")
                                   << QByteArray("\xF0\x9F\x98\x80\r\n\r\n") << 3;
    QTest::newRow("empty appends") << QByteArray() << QByteArray() << 0;
    QTest::newRow("ill-formed bytes") << QByteArray("\xFF\xFE\xC0\x80\r\n") << QByteArray("\xED\xA0\x80") << 2;
    QTest::newRow("a megabyte line") << QByteArray(1 << 20, 'x') << QByteArray("\r\n") << 1;
  }
  void viewAppendsExactly() {
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    QFETCH(int, lines);
    // The text of an earlier merge, which the run replaces.
    loomfold::test::AppendViewText(*form_, "old\r\n");
    QVERIFY(MergeSteps([first = first.toStdString(),
                        second = second.toStdString()](loomfold::DocumentMerge& merge) {
      merge.Clear();
      // Room for the first part only, as an estimate that falls short.
      merge.Reserve(first.size());
      merge.Append(first);
      merge.Append(second);
    }));
    loomfold::MergedView& view = form_->View();
    QCOMPARE(QByteArray::fromStdString(view.Text()), first + second);
    QCOMPARE(loomfold::CountMergedLines(view.TextView()), static_cast<std::size_t>(lines));
  }

  // Taking back the end of the merged text, as a run does for a file that
  // failed half-way, with more appended after.
  void truncateTakesBackTheEnd_data() {
    QTest::addColumn<int>("keep");
    QTest::newRow("in the middle") << 7;
    QTest::newRow("nothing") << 0;
    QTest::newRow("all of it kept") << 16;
  }
  void truncateTakesBackTheEnd() {
    QFETCH(int, keep);
    const std::string text = "line 1\r\nline 2\r\n";  // 16 bytes
    QVERIFY(MergeSteps([&text, keep](loomfold::DocumentMerge& merge) {
      merge.Clear();
      merge.Reserve(text.size());
      merge.Append(text.substr(0, 5));
      merge.Append(text.substr(5));
      merge.TakeBack(static_cast<std::uint64_t>(keep));
      merge.Append("end\r\n");
    }));
    QCOMPARE(form_->View().Text(), text.substr(0, static_cast<std::size_t>(keep)) + "end\r\n");
  }
};

LOOMFOLD_APP_TEST_MAIN(MergeViewTest)
#include "merge_view_test.moc"
