// A document filled through the editor's loader on a worker thread against
// the same text set into an editor at once (SCI_SETTEXT): the bytes, the
// lines, the positions of lines and characters, past 2 GiB too; the cuts
// that take back text appended before; and the editor's settings and undo
// afterwards.
#include "widgets/document_loader.h"
#include "widgets/plain_editing.h"
#include "widgets/view_accessibility.h"

#include <Qsci/qsciscintilla.h>

#include <QAccessible>
#include <QApplication>
#include <QFont>
#include <QTest>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

using loomfold::DocumentLoader;
using loomfold::LoadedDocument;

namespace {

std::unique_ptr<QsciScintilla> Editor() {
  loomfold::InstallViewAccessibility();
  auto editor = std::make_unique<QsciScintilla>();
  loomfold::ConfigurePlainEditor(*editor, QApplication::font());
  editor->resize(400, 300);
  return editor;
}

long Send(QsciScintilla& editor, unsigned int message, unsigned long w = 0, long l = 0) {
  return editor.SendScintilla(message, w, l);
}

std::string_view TextOf(QsciScintilla& editor) {
  const long length = Send(editor, QsciScintillaBase::SCI_GETLENGTH);
  if (length <= 0) return {};
  const auto* data =
      static_cast<const char*>(editor.SendScintillaPtrResult(QsciScintillaBase::SCI_GETCHARACTERPOINTER));
  return {data, static_cast<std::size_t>(length)};
}

// Loads text into a document on a thread of its own, in pieces of piece bytes.
LoadedDocument LoadOnAWorker(QsciScintilla& editor, std::string_view text, std::size_t piece,
                             std::uint64_t reserve) {
  LoadedDocument loaded;
  std::thread worker([&] {
    DocumentLoader loader(editor);
    loader.Reserve(reserve);
    for (std::size_t at = 0; at < text.size(); at += piece) loader.Append(text.substr(at, piece));
    loaded = loader.Finish();
  });
  worker.join();
  return loaded;
}

// The two editors hold the same document, as far as anything can tell: the
// bytes, the lines and where they start and end, the characters.
void CompareDocuments(QsciScintilla& loaded, QsciScintilla& set, std::size_t line_step = 1) {
  QCOMPARE(Send(loaded, QsciScintillaBase::SCI_GETLENGTH), Send(set, QsciScintillaBase::SCI_GETLENGTH));
  QVERIFY(TextOf(loaded) == TextOf(set));
  const long lines = Send(set, QsciScintillaBase::SCI_GETLINECOUNT);
  QCOMPARE(Send(loaded, QsciScintillaBase::SCI_GETLINECOUNT), lines);
  for (long line = 0; line < lines; line += static_cast<long>(line_step)) {
    const auto l = static_cast<unsigned long>(line);
    QCOMPARE(Send(loaded, QsciScintillaBase::SCI_POSITIONFROMLINE, l), Send(set, QsciScintillaBase::SCI_POSITIONFROMLINE, l));
    QCOMPARE(Send(loaded, QsciScintillaBase::SCI_GETLINEENDPOSITION, l),
             Send(set, QsciScintillaBase::SCI_GETLINEENDPOSITION, l));
  }
  const long length = Send(set, QsciScintillaBase::SCI_GETLENGTH);
  if (length < (1L << 20)) {
    for (long pos = 0; pos <= length; ++pos) {
      const auto p = static_cast<unsigned long>(pos);
      QCOMPARE(Send(loaded, QsciScintillaBase::SCI_LINEFROMPOSITION, p), Send(set, QsciScintillaBase::SCI_LINEFROMPOSITION, p));
      QCOMPARE(Send(loaded, QsciScintillaBase::SCI_POSITIONAFTER, p), Send(set, QsciScintillaBase::SCI_POSITIONAFTER, p));
    }
    QCOMPARE(Send(loaded, QsciScintillaBase::SCI_COUNTCHARACTERS, 0, length),
             Send(set, QsciScintillaBase::SCI_COUNTCHARACTERS, 0, length));
  }
  QCOMPARE(Send(loaded, QsciScintillaBase::SCI_GETDOCUMENTOPTIONS), Send(set, QsciScintillaBase::SCI_GETDOCUMENTOPTIONS));
  QCOMPARE(Send(loaded, QsciScintillaBase::SCI_GETCODEPAGE), Send(set, QsciScintillaBase::SCI_GETCODEPAGE));
  QCOMPARE(Send(loaded, QsciScintillaBase::SCI_GETEOLMODE), Send(set, QsciScintillaBase::SCI_GETEOLMODE));
  QCOMPARE(Send(loaded, QsciScintillaBase::SCI_GETTABWIDTH), Send(set, QsciScintillaBase::SCI_GETTABWIDTH));
}

}  // namespace

class DocumentLoaderTest : public QObject {
  Q_OBJECT

 private slots:
  void loadedEqualsSetAtOnce_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("piece");
    const QByteArray mixed("a1\r\na2\r\n\r\nb1\r\n\r\nlone CR\rlone LF\nend without break");
    const QByteArray wide("中文\r\n\xF0\x9F\x98\x80 emoji\r\n\xE2\x80\xA8 not a line end here\r\n\xFF\xFE ill-formed\r\n");
    for (int piece : {1, 3, 4096, 1 << 30}) {
      QTest::addRow("mixed line ends, pieces of %d", piece) << mixed << piece;
      QTest::addRow("CJK, emoji, ill-formed bytes, pieces of %d", piece) << wide << piece;
    }
    QTest::newRow("a megabyte line") << QByteArray(1 << 20, 'x') + "\r\n" << 65536;
    QTest::newRow("many short lines") << QByteArray("x\r\n").repeated(200000) << 100000;
    QTest::newRow("only line breaks") << QByteArray("\r\n").repeated(5000) << 7;
  }
  void loadedEqualsSetAtOnce() {
    QFETCH(QByteArray, text);
    QFETCH(int, piece);
    auto set = Editor();
    set->SendScintilla(QsciScintillaBase::SCI_SETTEXT, 0UL, text.constData());
    auto loaded = Editor();
    SetLoadedDocument(*loaded, LoadOnAWorker(*loaded, std::string_view(text.constData(), static_cast<std::size_t>(text.size())),
                                             static_cast<std::size_t>(piece), static_cast<std::uint64_t>(text.size() / 2)));
    CompareDocuments(*loaded, *set, text.size() > 100000 ? 97 : 1);
  }

  // What a run appends and then takes back (a file that failed or gave no
  // text after some of it went), with more appended after: the document
  // once set holds what a string would.
  void cutsTakeBackWhatWasAppended_data() {
    QTest::addColumn<QStringList>("steps");  // "+text" appends, "=n" truncates to n bytes
    QTest::newRow("a middle file taken back") << QStringList{"+a\r\n", "+bbbb\r\n", "=3", "+c\r\n"};
    QTest::newRow("the first file") << QStringList{"+aaaa\r\n", "=0", "+b\r\n"};
    QTest::newRow("two cuts") << QStringList{"+a\r\n", "+bb\r\n", "=3", "+c\r\n", "+dd\r\n", "=6", "+e\r\n"};
    QTest::newRow("a cut over an earlier one") << QStringList{"+a\r\n", "+bb\r\n", "=3", "+c\r\n", "=1", "+f\r\n"};
    QTest::newRow("at the end, nothing after") << QStringList{"+a\r\n", "+bb\r\n", "=3"};
    QTest::newRow("everything") << QStringList{"+a\r\n", "=0"};
    QTest::newRow("past the end: nothing") << QStringList{"+a\r\n", "=9", "+b\r\n"};
    QTest::newRow("characters of several bytes")
        << QStringList{"+中a\r\n", "+文文\r\n", "=6", "+\U0001F600\r\n", "+é\r\n", "=10", "+本\r\n"};
    // Cuts over many blocks of the accessibility index, and inside one.
    const QString wide = QString(u'中').repeated(100000) + QStringLiteral("\r\n");
    QTest::newRow("long files taken back")
        << QStringList{"+a\r\n", QStringLiteral("+") + wide, "=3", QStringLiteral("+") + wide,
                       QStringLiteral("+b") + wide, "=300005", "+c\r\n"};
  }
  void cutsTakeBackWhatWasAppended() {
    QFETCH(QStringList, steps);
    auto editor = Editor();
    std::string expected;
    LoadedDocument loaded;
    std::thread worker([&] {
      DocumentLoader loader(*editor);
      for (const QString& step : steps) {
        if (step.startsWith(u'+')) {
          const std::string text = step.mid(1).toStdString();
          loader.Append(text);
          expected += text;
        } else {
          const std::size_t size = step.mid(1).toULong();
          loader.Truncate(size);
          expected.resize(std::min(size, expected.size()));
        }
        if (loader.Size() != expected.size()) return;
      }
      loaded = loader.Finish();
    });
    worker.join();
    QVERIFY(!loaded.Empty());
    const long reported = Send(*editor, QsciScintillaBase::SCI_GETMODEVENTMASK);
    SetLoadedDocument(*editor, std::move(loaded));
    QVERIFY(TextOf(*editor) == expected);
    // The editor reports edits as before; the accessible text counts what
    // is left, in UTF-16 units.
    QCOMPARE(Send(*editor, QsciScintillaBase::SCI_GETMODEVENTMASK), reported);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(editor.get());
    QVERIFY(accessible != nullptr && accessible->textInterface() != nullptr);
    const QString text = QString::fromStdString(expected);
    QCOMPARE(accessible->textInterface()->characterCount(), text.size());
    QCOMPARE(accessible->textInterface()->text(0, static_cast<int>(text.size())), text);
    auto set = Editor();
    set->SendScintilla(QsciScintillaBase::SCI_SETTEXT, 0UL, expected.c_str());
    CompareDocuments(*editor, *set);
    // The cuts are no undo step.
    QCOMPARE(Send(*editor, QsciScintillaBase::SCI_CANUNDO), 0L);
  }

  // The set document edits like any: typing is recorded and undone, the
  // loading itself is not; the editor's read-only state is kept.
  void theSetDocumentEditsAsAnyOther() {
    auto editor = Editor();
    Send(*editor, QsciScintillaBase::SCI_SETREADONLY, 0);
    const std::string text = "line 1\r\nline 2\r\n";
    SetLoadedDocument(*editor, LoadOnAWorker(*editor, text, 5, 0));
    QCOMPARE(Send(*editor, QsciScintillaBase::SCI_CANUNDO), 0L);
    QCOMPARE(Send(*editor, QsciScintillaBase::SCI_GETUNDOCOLLECTION), 1L);
    QCOMPARE(Send(*editor, QsciScintillaBase::SCI_GETREADONLY), 0L);
    editor->SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
    editor->SendScintilla(QsciScintillaBase::SCI_REPLACESEL, 0UL, "typed");
    QVERIFY(TextOf(*editor) == text + "typed");
    Send(*editor, QsciScintillaBase::SCI_UNDO);
    QVERIFY(TextOf(*editor) == text);
    QCOMPARE(Send(*editor, QsciScintillaBase::SCI_CANUNDO), 0L);

    Send(*editor, QsciScintillaBase::SCI_SETREADONLY, 1);
    SetLoadedDocument(*editor, LoadOnAWorker(*editor, "other\r\n", 3, 0));
    QVERIFY(TextOf(*editor) == "other\r\n");
    QCOMPARE(Send(*editor, QsciScintillaBase::SCI_GETREADONLY), 1L);
  }

  // The old document leaves the editor at once and is freed on another
  // thread; the editor's fresh document keeps the settings.
  void theOldDocumentIsFreedElsewhere() {
    auto editor = Editor();
    editor->SendScintilla(QsciScintillaBase::SCI_SETTEXT, 0UL, "old text\r\n");
    const long options = Send(*editor, QsciScintillaBase::SCI_GETDOCUMENTOPTIONS);
    loomfold::ScintillaDocument old = loomfold::SwapInEmptyDocument(*editor);
    QVERIFY(!old.Empty());
    QCOMPARE(Send(*editor, QsciScintillaBase::SCI_GETLENGTH), 0L);
    QCOMPARE(Send(*editor, QsciScintillaBase::SCI_GETDOCUMENTOPTIONS), options);
    QCOMPARE(Send(*editor, QsciScintillaBase::SCI_GETCODEPAGE), long{QsciScintillaBase::SC_CP_UTF8});
    QCOMPARE(Send(*editor, QsciScintillaBase::SCI_GETEOLMODE), long{QsciScintillaBase::SC_EOL_CRLF});
    std::thread([&] { old.Reset(); }).join();
    QVERIFY(old.Empty());
    editor->SendScintilla(QsciScintillaBase::SCI_REPLACESEL, 0UL, "new");
    QVERIFY(TextOf(*editor) == "new");
  }

  // A finished document that is never set is released with its holder; a
  // loader dropped half-way releases its own.
  void unsetDocumentsAreReleased() {
    auto editor = Editor();
    { LoadedDocument unused = LoadOnAWorker(*editor, "x\r\n", 1, 0); }
    std::thread([&] {
      DocumentLoader loader(*editor);
      loader.Append("half");
    }).join();
    // Nothing to see but the sanitizers' reports; the editor is untouched.
    QCOMPARE(Send(*editor, QsciScintillaBase::SCI_GETLENGTH), 0L);
  }

  // Past 2 GiB (label "large"): the positions of the lines and characters
  // beyond it are those of the text set at once.
  void pastTwoGibibytes() {
    if (qEnvironmentVariableIntValue("LOOMFOLD_LARGE_TESTS") != 1)
      QSKIP("a text past 2 GiB: run with LOOMFOLD_LARGE_TESTS=1 (ctest -L large)");
    constexpr std::size_t kSize = (std::size_t{1} << 31) + (std::size_t{48} << 20);
    std::string text;
    text.reserve(kSize + 64);
    for (std::size_t n = 0; text.size() < kSize; ++n) {
      text += "line ";
      text += std::to_string(n);
      text += n % 7 == 0 ? " 中文\r\n" : n % 11 == 0 ? "\n" : "\r\n";
    }
    auto loaded = Editor();
    SetLoadedDocument(*loaded, LoadOnAWorker(*loaded, text, std::size_t{4} << 20, text.size()));
    auto set = Editor();
    // Unreported: QScintilla's own handler of the report reads the inserted
    // text up to a NUL that a copy of this size lacks.
    const long mask = Send(*set, QsciScintillaBase::SCI_GETMODEVENTMASK);
    set->SendScintilla(QsciScintillaBase::SCI_SETMODEVENTMASK, 0UL);
    set->SendScintilla(QsciScintillaBase::SCI_SETTEXT, 0UL, text.c_str());
    set->SendScintilla(QsciScintillaBase::SCI_SETMODEVENTMASK, static_cast<unsigned long>(mask));
    const std::size_t size = text.size();
    text = std::string();
    QCOMPARE(static_cast<std::size_t>(Send(*loaded, QsciScintillaBase::SCI_GETLENGTH)), size);
    QVERIFY(TextOf(*loaded) == TextOf(*set));
    const long lines = Send(*set, QsciScintillaBase::SCI_GETLINECOUNT);
    QCOMPARE(Send(*loaded, QsciScintillaBase::SCI_GETLINECOUNT), lines);
    // Lines spread over the text, and the last thousand, which lie past 2 GiB.
    for (long line = 0; line < lines; line += lines / 1000 + (line > lines - 1000 ? 1 - lines / 1000 : 0)) {
      const auto l = static_cast<unsigned long>(line);
      QCOMPARE(Send(*loaded, QsciScintillaBase::SCI_POSITIONFROMLINE, l), Send(*set, QsciScintillaBase::SCI_POSITIONFROMLINE, l));
      QCOMPARE(Send(*loaded, QsciScintillaBase::SCI_GETLINEENDPOSITION, l),
               Send(*set, QsciScintillaBase::SCI_GETLINEENDPOSITION, l));
    }
    QVERIFY(Send(*loaded, QsciScintillaBase::SCI_POSITIONFROMLINE, static_cast<unsigned long>(lines - 1)) > (1L << 31));
    for (long pos = (1L << 31) - 100; pos < (1L << 31) + 100; ++pos) {
      const auto p = static_cast<unsigned long>(pos);
      QCOMPARE(Send(*loaded, QsciScintillaBase::SCI_LINEFROMPOSITION, p), Send(*set, QsciScintillaBase::SCI_LINEFROMPOSITION, p));
      QCOMPARE(Send(*loaded, QsciScintillaBase::SCI_POSITIONAFTER, p), Send(*set, QsciScintillaBase::SCI_POSITIONAFTER, p));
    }
  }
};

QTEST_MAIN(DocumentLoaderTest)
#include "document_loader_test.moc"
