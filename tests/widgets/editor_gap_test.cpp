// The editor's buffer gap walks to the caret while the window is idle, and
// stays put while the editor is read-only (a worker may be reading the text
// in place).
#include "widgets/editor_gap.h"
#include "widgets/plain_editing.h"

#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QTest>

#include <string>

namespace {

using Sci = QsciScintillaBase;

class EditorGapTest : public QObject {
  Q_OBJECT

 private slots:
  void WalksToTheCaretUnlessReadOnly() {
    QsciScintilla editor;
    loomfold::ConfigurePlainEditor(editor, QApplication::font());
    std::string text;
    while (text.size() < (std::size_t{40} << 20)) text += "合并文本 merge 😀 text 一二三四五 \r\n";
    editor.SendScintilla(Sci::SCI_APPENDTEXT, static_cast<unsigned long>(text.size()), text.c_str());
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    QCOMPARE(editor.SendScintilla(Sci::SCI_GETGAPPOSITION), static_cast<long>(text.size()));
    // Read-only: the caret goes to the start, the gap stays at the end.
    editor.SendScintilla(Sci::SCI_SETREADONLY, 1UL);
    editor.SendScintilla(Sci::SCI_DOCUMENTSTART);
    QTest::qWait(0);
    QCoreApplication::processEvents();
    QVERIFY(!loomfold::GapNearCaret(editor));
    QCOMPARE(editor.SendScintilla(Sci::SCI_GETGAPPOSITION), static_cast<long>(text.size()));
    // Editable again: the gap walks back to it; then ahead, to the middle.
    editor.SendScintilla(Sci::SCI_SETREADONLY, 0UL);
    editor.SendScintilla(Sci::SCI_GOTOPOS, 5UL);
    QTRY_VERIFY(loomfold::GapNearCaret(editor));
    const auto middle = static_cast<unsigned long>(editor.SendScintilla(
        Sci::SCI_POSITIONFROMLINE, static_cast<unsigned long>(editor.SendScintilla(Sci::SCI_GETLINECOUNT) / 2)));
    editor.SendScintilla(Sci::SCI_GOTOPOS, middle);
    QTRY_VERIFY(loomfold::GapNearCaret(editor));
    // The text is what it was.
    const auto* data = static_cast<const char*>(editor.SendScintillaPtrResult(Sci::SCI_GETCHARACTERPOINTER));
    QVERIFY(std::string(data, text.size()) == text);
  }
};

}  // namespace

QTEST_MAIN(EditorGapTest)
#include "editor_gap_test.moc"
