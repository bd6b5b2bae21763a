#include "widgets/view_accessibility.h"

#include "platform/unicode.h"
#include "widgets/editor_gap.h"
#include "widgets/editor_memory.h"
#include "widgets/editor_text_index.h"

#include <Qsci/qsciscintillabase.h>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <climits>
#include <new>
#include <string>
#include <utility>

namespace loomfold {

namespace {

using Sci = QsciScintillaBase;

// Characters on either side of the offset that a word, sentence or character
// query looks at.
constexpr long kBoundaryWindow = 4096;

// The view's text as the accessibility bus counts it: UTF-16 offsets turned
// into the editor's byte positions and back through the editor's index,
// bounded pieces of the text read between them, and the piece of a kind (a
// character, word, sentence or line) that holds an offset.
class ViewText {
 public:
  explicit ViewText(Sci& editor) : editor_(editor), index_(&EditorTextIndex::For(editor)) {}

  long Send(unsigned int message, unsigned long w = 0, long l = 0) const {
    return editor_.SendScintilla(message, w, l);
  }
  long Length() const { return Send(Sci::SCI_GETLENGTH); }

  // Offsets are UTF-16 units from the start, as in a QString; past INT_MAX
  // units they stop.
  int OffsetOf(long position) const {
    position = std::clamp(position, 0L, Length());
    const TextIndex* index = Index();
    const auto units = index != nullptr
                           ? index->OffsetOf(static_cast<std::uint64_t>(position), index_->Reader())
                           : static_cast<std::uint64_t>(Send(Sci::SCI_COUNTCODEUNITS, 0, position));
    return static_cast<int>(std::min<std::uint64_t>(units, INT_MAX));
  }
  long PositionOf(int offset) const {
    if (offset <= 0) return 0;
    const TextIndex* index = Index();
    if (index == nullptr) {
      const long pos = Send(Sci::SCI_POSITIONRELATIVECODEUNITS, 0, offset);
      return pos > 0 ? pos : Length();  // 0 for an offset past the end
    }
    return static_cast<long>(
        index->PositionOf(static_cast<std::uint64_t>(offset), index_->Reader()));
  }
  int CharacterCount() const {
    const TextIndex* index = Index();
    if (index == nullptr) return OffsetOf(Length());
    return static_cast<int>(std::min<std::uint64_t>(index->Utf16Length(), INT_MAX));
  }

  // The text from position from towards to, at most kAccessibleTextLimit units,
  // ending on a character boundary; *to_read gets where it ended.
  QString Piece(long from, long to, long* to_read) const {
    // Each UTF-16 unit comes from at least one byte.
    long stop = std::min(to, from + kAccessibleTextLimit);
    if (stop < to) stop = Send(Sci::SCI_POSITIONBEFORE, stop + 1);
    if (to_read != nullptr) *to_read = stop;
    if (stop <= from) return {};
    std::string scratch;
    const std::string_view bytes = ReadWithoutMovingGap(editor_, static_cast<std::uint64_t>(from),
                                                        static_cast<std::size_t>(stop - from), scratch);
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
  }

  // The piece of the kind that holds offset, with its offsets.
  QString At(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const {
    const long pos = PositionOf(offset);
    switch (type) {
      case QAccessible::NoBoundary:
        break;
      case QAccessible::LineBoundary:
      case QAccessible::ParagraphBoundary:
        return LineAt(pos, start, end);
      case QAccessible::CharBoundary:
        return FoundAround(offset, pos, QTextBoundaryFinder::Grapheme, start, end);
      case QAccessible::WordBoundary:
        return FoundAround(offset, pos, QTextBoundaryFinder::Word, start, end);
      case QAccessible::SentenceBoundary:
        return FoundAround(offset, pos, QTextBoundaryFinder::Sentence, start, end);
    }
    return Span(0, Length(), start, end);
  }
  // The piece of the kind before the one that holds offset, or nothing at
  // the start.
  QString Before(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const {
    int at_start = 0;
    int at_end = 0;
    At(offset, type, &at_start, &at_end);
    if (at_start <= 0) {
      *start = *end = 0;
      return {};
    }
    return At(at_start - 1, type, start, end);
  }
  // The piece of the kind after the one that holds offset, or nothing at
  // the end.
  QString After(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const {
    int at_start = 0;
    int at_end = 0;
    At(offset, type, &at_start, &at_end);
    if (at_end <= offset) {
      *start = *end = at_end;
      return {};
    }
    return At(at_end, type, start, end);
  }

 private:
  // The editor's index, up to date; nullptr when there was no memory for it.
  const TextIndex* Index() const {
    try {
      if (index_ == nullptr) index_ = &EditorTextIndex::For(editor_);  // taken away since
      return &index_->Current();
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }

  // The piece from position from towards to, with its offsets.
  QString Span(long from, long to, int* start, int* end) const {
    QString piece = Piece(from, to, nullptr);
    *start = OffsetOf(from);
    *end = *start + static_cast<int>(piece.size());
    return piece;
  }

  // The view does not wrap: a line on screen is a line of the text.
  QString LineAt(long pos, int* start, int* end) const {
    const long line = Send(Sci::SCI_LINEFROMPOSITION, pos);
    const long from = Send(Sci::SCI_POSITIONFROMLINE, line);
    const long next = Send(Sci::SCI_POSITIONFROMLINE, line + 1);
    return Span(from, next > from ? next : Length(), start, end);
  }

  // The piece that the boundary finder finds around offset (at pos), within
  // kBoundaryWindow characters on either side.
  QString FoundAround(int offset, long pos, QTextBoundaryFinder::BoundaryType type, int* start,
                      int* end) const {
    const long from = Send(Sci::SCI_POSITIONRELATIVE, pos, -kBoundaryWindow);
    const long after = Send(Sci::SCI_POSITIONRELATIVE, pos, kBoundaryWindow);
    const long to = after > pos ? after : Length();
    long read_to = 0;
    const QString window = Piece(from, to, &read_to);
    const int local = static_cast<int>(Send(Sci::SCI_COUNTCODEUNITS, from, pos));
    QTextBoundaryFinder finder(type, window);
    finder.setPosition(local);
    const qsizetype first = finder.isAtBoundary() ? local : finder.toPreviousBoundary();
    finder.setPosition(std::max<qsizetype>(first, 0));
    qsizetype last = finder.toNextBoundary();
    if (last < 0) last = window.size();
    const int base = offset - local;
    *start = base + static_cast<int>(std::max<qsizetype>(first, 0));
    *end = base + static_cast<int>(last);
    return window.mid(std::max<qsizetype>(first, 0), last - std::max<qsizetype>(first, 0));
  }

  Sci& editor_;
  mutable QPointer<EditorTextIndex> index_;
};

// Answers nothing rather than end the program when memory runs out.
template <typename Read>
QString Guarded(Read&& read) {
  try {
    return read();
  } catch (const std::bad_alloc&) {
    return {};
  }
}

// The QAccessible interfaces of the editor, answered from its ViewText.
class ViewAccessible final : public QAccessibleWidget,
                             public QAccessibleTextInterface,
                             public QAccessibleEditableTextInterface {
 public:
  explicit ViewAccessible(Sci* editor)
      : QAccessibleWidget(editor, QAccessible::EditableText), text_(*editor) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    if (type == QAccessible::EditableTextInterface) {
      return static_cast<QAccessibleEditableTextInterface*>(this);
    }
    return QAccessibleWidget::interface_cast(type);
  }

  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.editable = !Send(Sci::SCI_GETREADONLY);
    s.multiLine = true;
    s.selectableText = true;
    return s;
  }

  QString text(QAccessible::Text t) const override {
    if (t != QAccessible::Value) return QAccessibleWidget::text(t);
    return Guarded([&] { return text_.Piece(0, text_.Length(), nullptr); });
  }

  // Text: the selections and the caret.
  void selection(int index, int* start, int* end) const override {
    *start = *end = 0;
    if (index < 0 || index >= selectionCount()) return;
    *start = OffsetOf(Send(Sci::SCI_GETSELECTIONNSTART, index));
    *end = OffsetOf(Send(Sci::SCI_GETSELECTIONNEND, index));
  }
  int selectionCount() const override {
    return Send(Sci::SCI_GETSELECTIONEMPTY) ? 0 : static_cast<int>(Send(Sci::SCI_GETSELECTIONS));
  }
  void addSelection(int start, int end) override {
    const long anchor = PositionOf(start);
    const long caret = PositionOf(end);
    if (selectionCount() == 0) {
      Send(Sci::SCI_SETSEL, anchor, caret);
    } else {
      Send(Sci::SCI_ADDSELECTION, caret, anchor);
    }
  }
  void removeSelection(int index) override {
    if (index < 0 || index >= selectionCount()) return;
    if (Send(Sci::SCI_GETSELECTIONS) > 1) {
      Send(Sci::SCI_DROPSELECTIONN, index);
    } else {
      Send(Sci::SCI_SETEMPTYSELECTION, Send(Sci::SCI_GETCURRENTPOS));
    }
  }
  void setSelection(int index, int start, int end) override {
    if (index < 0 || index >= std::max(1, selectionCount())) return;
    if (index == 0 && Send(Sci::SCI_GETSELECTIONS) <= 1) {
      Send(Sci::SCI_SETSEL, PositionOf(start), PositionOf(end));
      return;
    }
    Send(Sci::SCI_SETSELECTIONNANCHOR, index, PositionOf(start));
    Send(Sci::SCI_SETSELECTIONNCARET, index, PositionOf(end));
  }
  int cursorPosition() const override { return OffsetOf(Send(Sci::SCI_GETCURRENTPOS)); }
  void setCursorPosition(int position) override { Send(Sci::SCI_GOTOPOS, PositionOf(position)); }

  // Text: what it says, read in bounded pieces.
  QString text(int start, int end) const override {
    if (end <= start) return {};
    return Guarded([&] {
      const long from = PositionOf(start);
      return text_.Piece(from, PositionOf(end), nullptr);
    });
  }
  QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                       int* end) const override {
    *start = *end = offset;
    return Guarded([&] { return text_.At(offset, type, start, end); });
  }
  QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                           int* end) const override {
    *start = *end = offset;
    return Guarded([&] { return text_.Before(offset, type, start, end); });
  }
  QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                          int* end) const override {
    *start = *end = offset;
    return Guarded([&] { return text_.After(offset, type, start, end); });
  }
  int characterCount() const override { return text_.CharacterCount(); }

  // Text: where it is on the screen.
  QRect characterRect(int offset) const override {
    const long pos = PositionOf(offset);
    const long next = Send(Sci::SCI_POSITIONAFTER, pos);
    const long x = Send(Sci::SCI_POINTXFROMPOSITION, 0, pos);
    const long y = Send(Sci::SCI_POINTYFROMPOSITION, 0, pos);
    const long right = next > pos ? Send(Sci::SCI_POINTXFROMPOSITION, 0, next) : x + 1;
    const long height = Send(Sci::SCI_TEXTHEIGHT, Send(Sci::SCI_LINEFROMPOSITION, pos));
    const QPoint origin =
        Editor()->viewport()->mapToGlobal(QPoint(static_cast<int>(x), static_cast<int>(y)));
    return {origin, QSize(static_cast<int>(std::max(1L, right - x)), static_cast<int>(height))};
  }
  int offsetAtPoint(const QPoint& point) const override {
    const QPoint local = Editor()->viewport()->mapFromGlobal(point);
    const long pos = Send(Sci::SCI_POSITIONFROMPOINTCLOSE, local.x(), local.y());
    return pos < 0 ? -1 : OffsetOf(pos);
  }
  void scrollToSubstring(int start, int end) override {
    Send(Sci::SCI_SCROLLRANGE, PositionOf(end), PositionOf(start));
  }
  QString attributes(int offset, int* start, int* end) const override {
    *start = offset;
    *end = offset + 1;
    return {};  // one style for the whole text
  }

  // Editable text: the insertion is refused when the editor could not grow to take it.
  void deleteText(int start, int end) override {
    const long from = PositionOf(start);
    const long to = PositionOf(end);
    if (to > from) Send(Sci::SCI_DELETERANGE, from, to - from);
  }
  void insertText(int offset, const QString& text) override { replaceText(offset, offset, text); }
  void replaceText(int start, int end, const QString& text) override {
    try {
      if (!EditorHasRoomFor(*Editor(), unicode::Utf8BytesBound(text.size()))) return;
      const QByteArray bytes = text.toUtf8();
      Send(Sci::SCI_SETTARGETRANGE, PositionOf(start), PositionOf(end));
      Editor()->SendScintilla(Sci::SCI_REPLACETARGET, static_cast<unsigned long>(bytes.size()),
                              bytes.constData());
    } catch (const std::bad_alloc&) {
      // The text stays as it was.
    }
  }

 private:
  Sci* Editor() const { return static_cast<Sci*>(widget()); }
  long Send(unsigned int message, unsigned long w = 0, long l = 0) const {
    return text_.Send(message, w, l);
  }
  int OffsetOf(long position) const { return text_.OffsetOf(position); }
  long PositionOf(int offset) const { return text_.PositionOf(offset); }

  ViewText text_;
};

QAccessibleInterface* ViewAccessibleFactory(const QString& class_name, QObject* object) {
  // Answering for the object's own class comes before QScintilla's factory,
  // which answers only for its base class further up the chain.
  auto* editor = qobject_cast<Sci*>(object);
  if (editor == nullptr || class_name != QLatin1String(object->metaObject()->className())) {
    return nullptr;
  }
  return new ViewAccessible(editor);
}

}  // namespace

void AdoptTextIndex(QsciScintillaBase& editor, TextIndex index) {
  EditorTextIndex::For(editor).Adopt(std::move(index));
}

void InstallViewAccessibility() {
  static const bool installed = [] {
    QAccessible::installFactory(&ViewAccessibleFactory);
    return true;
  }();
  (void)installed;
}

}  // namespace loomfold
