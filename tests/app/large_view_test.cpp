// A merged text past 2 GiB in the real window: two generated files of 1.1 GB.
// The counts, line positions past 2^31, an edit at the very end and the saved
// bytes hold as for a small text. Label "large": needs about 8 GB of memory
// and some GB of disk for a minute.
#include "app/main_window.h"
#include "app/merged_view.h"
#include "platform/codepage.h"
#include "shell/save_command.h"
#include "tests/app/app_test.h"
#include "widgets/status_bar.h"

#include <Qsci/qsciscintilla.h>

#include <QCryptographicHash>
#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

using loomfold::MainWindow;

namespace {

constexpr std::int64_t kLineBytes = 100;  // with its CR LF
constexpr std::int64_t kLinesPerFile = 11'000'000;
constexpr std::int64_t kFileBytes = kLineBytes * kLinesPerFile;  // 1.1 GB

// Line i of every file: fixed width, ASCII, so that positions are known.
void AppendLine(std::string& out, std::int64_t i) {
  char line[kLineBytes + 1];
  std::snprintf(line, sizeof line, "%010lld %-87s\r\n", static_cast<long long>(i),
                i % 3 == 0 ? "ascii text of a generated line" : "another line, also plain");
  out.append(line, kLineBytes);
}

// Calls sink with the file's bytes in pieces of about 16 MB.
template <typename Sink>
void GenerateFile(Sink&& sink) {
  std::string piece;
  piece.reserve(std::size_t{16} << 20);
  for (std::int64_t i = 0; i < kLinesPerFile; ++i) {
    AppendLine(piece, i);
    if (piece.size() + kLineBytes > piece.capacity()) {
      sink(piece);
      piece.clear();
    }
  }
  if (!piece.empty()) sink(piece);
}

bool WriteGenerated(const QString& path) {
  FILE* file = std::fopen(QFile::encodeName(path).constData(), "wb");
  if (file == nullptr) return false;
  bool ok = true;
  GenerateFile([&](const std::string& piece) {
    ok = ok && std::fwrite(piece.data(), 1, piece.size(), file) == piece.size();
  });
  return std::fclose(file) == 0 && ok;
}

QByteArray HashOfFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  QCryptographicHash hash(QCryptographicHash::Sha1);
  if (!hash.addData(&file)) return {};
  return hash.result();
}

}  // namespace

class LargeViewTest : public QObject {
  Q_OBJECT

  QTemporaryDir dir_{QDir::currentPath() + QStringLiteral("/large-view-XXXXXX")};

 private slots:
  void pastTwoGibibytes() {
    QVERIFY(dir_.isValid());
    QVERIFY(WriteGenerated(dir_.filePath(QStringLiteral("a.txt"))));
    QVERIFY(WriteGenerated(dir_.filePath(QStringLiteral("b.txt"))));

    auto form = std::make_unique<MainWindow>();
    form->CurrentSession().work_folder =
        loomfold::WorkFolder::FromUser(loomfold::test::Native(dir_.path()));
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("mergeButton")), Qt::LeftButton);
    QVERIFY(loomfold::test::WaitForRunEnd(*form, 1200000));
    // The files are no longer needed: the disk and the page cache get them back.
    QVERIFY(QFile::remove(dir_.filePath(QStringLiteral("a.txt"))));
    QVERIFY(QFile::remove(dir_.filePath(QStringLiteral("b.txt"))));

    const std::int64_t file_text = kFileBytes + 2;  // the merge's break after each file
    const std::int64_t total = 2 * file_text;
    QVERIFY(total > (std::int64_t{1} << 31));
    const std::int64_t lines = 2 * (kLinesPerFile + 1);
    auto* status = form->findChild<loomfold::StatusBar*>(QStringLiteral("statusBar"));
    QCOMPARE(status->PanelText(0), QStringLiteral("共读取:2个TXT文件"));
    QCOMPARE(status->PanelText(1), QStringLiteral("共:%1行").arg(lines));

    QsciScintilla* editor = form->findChild<QsciScintilla*>(QStringLiteral("mergedView"));
    const auto send = [editor](unsigned int message, long argument = 0) {
      return static_cast<std::int64_t>(
          editor->SendScintilla(message, static_cast<unsigned long>(argument)));
    };
    QCOMPARE(send(QsciScintillaBase::SCI_GETLENGTH), total);
    QCOMPARE(send(QsciScintillaBase::SCI_GETLINECOUNT), lines + 1);
    // The last line that counts is the empty one after the second file; the
    // editor's own last line, after it, is empty and starts at the end.
    QCOMPARE(send(QsciScintillaBase::SCI_POSITIONFROMLINE, static_cast<long>(lines - 1)), total - 2);
    QCOMPARE(send(QsciScintillaBase::SCI_POSITIONFROMLINE, static_cast<long>(lines)), total);
    const std::int64_t second_start = kLinesPerFile + 1;
    const std::int64_t late_line = second_start + kLinesPerFile - 7;  // well past 2^31
    QCOMPARE(send(QsciScintillaBase::SCI_POSITIONFROMLINE, static_cast<long>(late_line)),
             file_text + (kLinesPerFile - 7) * kLineBytes);
    QCOMPARE(send(QsciScintillaBase::SCI_LINEFROMPOSITION, static_cast<long>(total - 3)), lines - 2);

    // An edit at the very end, by the keyboard: caret and length past 2^31.
    editor->setFocus();
    send(QsciScintillaBase::SCI_DOCUMENTEND);
    QCOMPARE(send(QsciScintillaBase::SCI_GETCURRENTPOS), total);
    QTest::keyClicks(editor, QStringLiteral("zz"));
    QCOMPARE(send(QsciScintillaBase::SCI_GETLENGTH), total + 2);
    QCOMPARE(send(QsciScintillaBase::SCI_GETCURRENTPOS), total + 2);
    QCOMPARE(send(QsciScintillaBase::SCI_GETCHARAT, static_cast<long>(total)), std::int64_t{'z'});
    QCOMPARE(send(QsciScintillaBase::SCI_LINEFROMPOSITION, static_cast<long>(total + 1)), lines);
    QTest::keyClick(editor, Qt::Key_Left, Qt::ShiftModifier);
    QCOMPARE(send(QsciScintillaBase::SCI_GETSELECTIONSTART), total + 1);
    QCOMPARE(editor->selectedText(), QStringLiteral("z"));

    // Saved in a single-byte code page: the same bytes, hashed as a stream
    // and the expected bytes never held whole.
    const QString saved = dir_.filePath(QStringLiteral("saved.txt"));
    loomfold::SaveToFile(loomfold::test::Native(saved), form->View().TextView(),
                         loomfold::CodePageConverter::For(1252));
    form.reset();
    QCOMPARE(QFileInfo(saved).size(), total + 2);
    QCryptographicHash expected(QCryptographicHash::Sha1);
    for (int file = 0; file < 2; ++file) {
      GenerateFile([&](const std::string& piece) { expected.addData(QByteArrayView(piece)); });
      expected.addData(QByteArrayView("\r\n"));
    }
    expected.addData(QByteArrayView("zz"));
    QCOMPARE(HashOfFile(saved).toHex(), expected.result().toHex());
  }
};

LOOMFOLD_APP_TEST_MAIN(LargeViewTest)
#include "large_view_test.moc"
