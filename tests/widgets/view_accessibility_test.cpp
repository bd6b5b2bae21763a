// The view's accessible text through the QAccessible interfaces that a
// screen reader's bridge calls: the character count, the caret's offset and
// offset conversions stay those of the QString of the text through typing,
// paste, delete, undo and redo, a text set at once, a document swap and a
// run with the editor's reports switched off.
#include "widgets/editor_text_index.h"
#include "widgets/plain_editing.h"
#include "widgets/text_index.h"
#include "widgets/view_accessibility.h"

#include <Qsci/qsciscintilla.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

namespace {

using Sci = QsciScintillaBase;

// The text-changed events the bus would get, as (insert?, offset, text).
struct TextEvent {
  bool inserted;
  int offset;
  QString text;
  bool operator==(const TextEvent&) const = default;
};
std::vector<TextEvent> g_events;
void RecordEvent(QAccessibleEvent* event) {
  if (event->type() == QAccessible::TextInserted) {
    const auto* insert = static_cast<QAccessibleTextInsertEvent*>(event);
    g_events.push_back({true, insert->changePosition(), insert->textInserted()});
  } else if (event->type() == QAccessible::TextRemoved) {
    const auto* remove = static_cast<QAccessibleTextRemoveEvent*>(event);
    g_events.push_back({false, remove->changePosition(), remove->textRemoved()});
  }
}

class ViewAccessibilityTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<QsciScintilla> editor_;
  QAccessibleTextInterface* text_ = nullptr;

  std::string Bytes() const {
    const long length = editor_->SendScintilla(Sci::SCI_GETLENGTH);
    if (length == 0) return {};
    const auto* data =
        static_cast<const char*>(editor_->SendScintillaPtrResult(Sci::SCI_GETCHARACTERPOINTER));
    return {data, static_cast<std::size_t>(length)};
  }

  void Type(const QString& text) {
    QInputMethodEvent event;
    event.setCommitString(text);
    QApplication::sendEvent(editor_.get(), &event);
  }

  // Everything the interface says agrees with the QString of the text.
  void ExpectAgrees(const char* step) {
    const std::string bytes = Bytes();
    const QString text = QString::fromStdString(bytes);
    QVERIFY2(text_->characterCount() == text.size(),
             qPrintable(QStringLiteral("%1: count %2, text %3")
                            .arg(QLatin1String(step))
                            .arg(text_->characterCount())
                            .arg(text.size())));
    const long caret = editor_->SendScintilla(Sci::SCI_GETCURRENTPOS);
    QVERIFY2(text_->cursorPosition() == QString::fromStdString(bytes.substr(0, caret)).size(), step);
    QVERIFY2(text_->text(0, text_->characterCount()) == text, step);
    // Every character's offset, both ways (in a long text, every 97th).
    QList<int> boundaries;
    int offset = 0;
    long character = 0;
    const long stride = bytes.size() < 4096 ? 1 : 97;
    for (long position = 0; position <= static_cast<long>(bytes.size()); ++character) {
      const bool last = position == static_cast<long>(bytes.size());
      if (character % stride != 0 && !last) {
        const long next = editor_->SendScintilla(Sci::SCI_POSITIONAFTER, position);
        offset += static_cast<int>(
            QString::fromStdString(bytes.substr(position, next - position)).size());
        position = next;
        continue;
      }
      text_->setCursorPosition(offset);
      QVERIFY2(editor_->SendScintilla(Sci::SCI_GETCURRENTPOS) == position,
               qPrintable(QStringLiteral("%1: offset %2").arg(QLatin1String(step)).arg(offset)));
      QVERIFY2(text_->cursorPosition() == offset, step);
      boundaries << offset;
      if (position == static_cast<long>(bytes.size())) break;
      const long next = editor_->SendScintilla(Sci::SCI_POSITIONAFTER, position);
      offset += static_cast<int>(QString::fromStdString(bytes.substr(position, next - position)).size());
      position = next;
    }
    QVERIFY2(offset == text.size(), step);
    // A range from the second character to the last.
    if (boundaries.size() >= 4) {
      const int from = boundaries[1];
      const int to = boundaries[boundaries.size() - 2];
      QVERIFY2(text_->text(from, to) == text.mid(from, to - from), step);
    }
    editor_->SendScintilla(Sci::SCI_GOTOPOS, caret);
  }

 private slots:
  void init() {
    loomfold::InstallViewAccessibility();
    editor_ = std::make_unique<QsciScintilla>();
    loomfold::ConfigurePlainEditor(*editor_, QApplication::font());
    editor_->resize(400, 300);
    editor_->show();
    QVERIFY(QTest::qWaitForWindowExposed(editor_.get()));
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(editor_.get());
    QVERIFY(accessible != nullptr);
    text_ = accessible->textInterface();
    QVERIFY(text_ != nullptr);
  }
  void cleanup() {
    text_ = nullptr;
    editor_.reset();
  }

  void KeepsCountingThroughTypingPasteDeleteAndUndo() {
    ExpectAgrees("empty");
    QTest::keyClicks(editor_.get(), QStringLiteral("ab c"));
    ExpectAgrees("keys");
    Type(QStringLiteral("中文😀é"));
    ExpectAgrees("input method");
    QTest::keyClick(editor_.get(), Qt::Key_Return);
    QTest::keyClicks(editor_.get(), QStringLiteral("xy"));
    ExpectAgrees("new line");
    QCOMPARE(Bytes(), std::string("ab c中文😀é\r\nxy"));
    QApplication::clipboard()->setText(QStringLiteral("𝄞p\r\nq中"));
    QTest::keyClick(editor_.get(), Qt::Key_Home);
    QTest::keyClick(editor_.get(), Qt::Key_V, Qt::ControlModifier);
    ExpectAgrees("paste");
    QTest::keyClick(editor_.get(), Qt::Key_Up);
    QTest::keyClick(editor_.get(), Qt::Key_End);
    QTest::keyClick(editor_.get(), Qt::Key_Backspace);
    ExpectAgrees("backspace");
    QTest::keyClick(editor_.get(), Qt::Key_Home);
    QTest::keyClick(editor_.get(), Qt::Key_Delete);
    ExpectAgrees("delete");
    // A selection across a line end, deleted.
    QTest::keyClick(editor_.get(), Qt::Key_Right);
    QTest::keyClick(editor_.get(), Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(editor_.get(), Qt::Key_Delete);
    ExpectAgrees("selection deleted");
    for (int i = 0; i < 4; ++i) {
      QTest::keyClick(editor_.get(), Qt::Key_Z, Qt::ControlModifier);
      ExpectAgrees("undo");
    }
    for (int i = 0; i < 2; ++i) {
      QTest::keyClick(editor_.get(), Qt::Key_Y, Qt::ControlModifier);
      ExpectAgrees("redo");
    }
    // Through the interface's own editing.
    QAccessibleEditableTextInterface* editable =
        QAccessible::queryAccessibleInterface(editor_.get())->editableTextInterface();
    QVERIFY(editable != nullptr);
    editable->insertText(2, QStringLiteral("😀😀"));
    ExpectAgrees("accessible insert");
    editable->deleteText(1, 4);
    ExpectAgrees("accessible delete");
  }

  // Edits across the index's blocks of 64 KB.
  void KeepsCountingInATextOfManyBlocks() {
    std::string text;
    while (text.size() < 400000) text += "合并文本 merge 😀 text 一二三四五 \r\n";
    editor_->SendScintilla(Sci::SCI_SETTEXT, uintptr_t{0}, text.c_str());
    ExpectAgrees("set");
    const auto line = [&](long n) {
      return editor_->SendScintilla(Sci::SCI_POSITIONFROMLINE, static_cast<unsigned long>(n));
    };
    // Lines 500 to 3500 selected and deleted: about 130 KB.
    editor_->SendScintilla(Sci::SCI_SETSEL, line(500), line(3500));
    QTest::keyClick(editor_.get(), Qt::Key_Delete);
    ExpectAgrees("deleted");
    editor_->SendScintilla(Sci::SCI_GOTOPOS, line(4000) + 3);
    Type(QStringLiteral("é😀中"));
    ExpectAgrees("typed");
    QApplication::clipboard()->setText(QString::fromStdString(text.substr(0, 200000)));
    editor_->SendScintilla(Sci::SCI_GOTOPOS, line(1200));
    QTest::keyClick(editor_.get(), Qt::Key_V, Qt::ControlModifier);
    ExpectAgrees("pasted");
    editor_->SendScintilla(Sci::SCI_DELETERANGE, line(20), line(6000) - line(20));
    ExpectAgrees("range deleted");
    for (int i = 0; i < 4; ++i) {
      QTest::keyClick(editor_.get(), Qt::Key_Z, Qt::ControlModifier);
      ExpectAgrees("undone");
    }
    QCOMPARE(Bytes(), text);
  }

  void FollowsATextSetAtOnceAndASwappedDocument() {
    QTest::keyClicks(editor_.get(), QStringLiteral("abc"));
    ExpectAgrees("typed");
    const std::string text = "一二三\r\n😀x\r\n";
    editor_->SendScintilla(Sci::SCI_SETTEXT, uintptr_t{0}, text.c_str());
    ExpectAgrees("set text");
    // A document filled elsewhere and swapped in, with and without its index.
    for (const bool adopt : {false, true}) {
      const std::string other = adopt ? "ééé😀\r\nabc" : "x😀y中z";
      const long document = editor_->SendScintilla(
          Sci::SCI_CREATEDOCUMENT, 0UL,
          static_cast<long>(Sci::SC_DOCUMENTOPTION_STYLES_NONE | Sci::SC_DOCUMENTOPTION_TEXT_LARGE));
      void* const pointer = reinterpret_cast<void*>(static_cast<std::intptr_t>(document));
      editor_->SendScintilla(Sci::SCI_SETDOCPOINTER, 0UL, pointer);
      editor_->SendScintilla(Sci::SCI_RELEASEDOCUMENT, 0UL, pointer);
      editor_->SendScintilla(Sci::SCI_APPENDTEXT, static_cast<uintptr_t>(other.size()), other.c_str());
      if (adopt) loomfold::AdoptTextIndex(*editor_, loomfold::TextIndex::Of(other));
      ExpectAgrees(adopt ? "swapped, adopted" : "swapped");
      QTest::keyClicks(editor_.get(), QStringLiteral("k"));
      Type(QStringLiteral("😀"));
      ExpectAgrees("typed after the swap");
    }
    // An index that is not the document's is not taken.
    loomfold::AdoptTextIndex(*editor_, loomfold::TextIndex::Of("short"));
    ExpectAgrees("index of another text");
  }

  // Keys at the start and at the end of a text of many megabytes: the bus
  // hears each insertion and removal with its UTF-16 offset, and the editor
  // reports changes only before they are made, so that QScintilla's own
  // event (its offset counted from the start of the text) never runs.
  void TellsTheBusOfEditsAtTheStartAndTheEnd() {
    QCOMPARE(editor_->SendScintilla(Sci::SCI_GETMODEVENTMASK) &
                 (Sci::SC_MOD_INSERTTEXT | Sci::SC_MOD_DELETETEXT),
             0L);
    std::string text;
    while (text.size() < (std::size_t{24} << 20)) text += "合并文本 merge 😀 text 一二三四五 \r\n";
    editor_->SendScintilla(Sci::SCI_SETTEXT, uintptr_t{0}, text.c_str());
    const int units = static_cast<int>(QString::fromStdString(text).size());
    QCOMPARE(text_->characterCount(), units);
    const loomfold::AccessibleUpdate previous = loomfold::SetAccessibleUpdate(&RecordEvent);
    g_events.clear();
    const auto expect = [](const std::vector<TextEvent>& events) {
      QTRY_COMPARE(g_events.size(), events.size());
      QCOMPARE(g_events, events);
      g_events.clear();
    };
    editor_->SendScintilla(Sci::SCI_DOCUMENTEND);
    QTest::keyClicks(editor_.get(), QStringLiteral("ab"));
    Type(QStringLiteral("😀"));
    expect({{true, units, QStringLiteral("a")},
            {true, units + 1, QStringLiteral("b")},
            {true, units + 2, QStringLiteral("😀")}});
    QTest::keyClick(editor_.get(), Qt::Key_Backspace);
    expect({{false, units + 2, QStringLiteral("😀")}});
    editor_->SendScintilla(Sci::SCI_DOCUMENTSTART);
    Type(QStringLiteral("中"));
    QTest::keyClick(editor_.get(), Qt::Key_Delete);
    expect({{true, 0, QStringLiteral("中")}, {false, 1, QStringLiteral("合")}});
    // A selection replaced by a key: its removal, then the key.
    editor_->SendScintilla(Sci::SCI_SETSEL, 3UL, 9L);  // "并文", after "中"
    QTest::keyClicks(editor_.get(), QStringLiteral("x"));
    expect({{false, 1, QStringLiteral("并文")}, {true, 1, QStringLiteral("x")}});
    QTest::keyClick(editor_.get(), Qt::Key_Z, Qt::ControlModifier);
    expect({{false, 1, QStringLiteral("x")}, {true, 1, QStringLiteral("并文")}});
    loomfold::SetAccessibleUpdate(previous);
    QCOMPARE(text_->characterCount(), units + 2);  // "中" and "a", "b" more, "合" less
    QCOMPARE(text_->cursorPosition(), 3);
    editor_->SendScintilla(Sci::SCI_DOCUMENTEND);
    QCOMPARE(text_->cursorPosition(), units + 2);
  }

  void CountsAgainAfterChangesItWasNotTold() {
    Type(QStringLiteral("abcd\r\n"));
    ExpectAgrees("typed");
    const long mask = editor_->SendScintilla(Sci::SCI_GETMODEVENTMASK);
    // A run that appends with the reports off (as a merge does).
    editor_->SendScintilla(Sci::SCI_SETMODEVENTMASK, 0UL);
    editor_->SendScintilla(Sci::SCI_APPENDTEXT, 4UL, "😀");
    editor_->SendScintilla(Sci::SCI_SETMODEVENTMASK, static_cast<unsigned long>(mask));
    ExpectAgrees("appended unreported");
    // Asked while the reports are off, then changed to a text of the same
    // bytes and lines but fewer characters.
    editor_->SendScintilla(Sci::SCI_SETMODEVENTMASK, 0UL);
    ExpectAgrees("asked with reports off");
    editor_->SendScintilla(Sci::SCI_SETTEXT, uintptr_t{0}, "éé\r\n😀");
    editor_->SendScintilla(Sci::SCI_SETMODEVENTMASK, static_cast<unsigned long>(mask));
    QCOMPARE(Bytes().size(), std::string("abcd\r\n😀").size());
    ExpectAgrees("same size, other text");
    QTest::keyClicks(editor_.get(), QStringLiteral("z"));
    ExpectAgrees("typed after");
  }
};

}  // namespace

QTEST_MAIN(ViewAccessibilityTest)
#include "view_accessibility_test.moc"
