#include "widgets/view_accessibility.h"

#include "widgets/editor_memory.h"

#include <Qsci/qsciscintillabase.h>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QTextBoundaryFinder>

#include <QPointer>

#include <algorithm>
#include <climits>
#include <new>
#include <optional>
#include <utility>

namespace loomfold {

namespace {

using Sci = QsciScintillaBase;

constexpr int kTextChanges = Sci::SC_MOD_INSERTTEXT | Sci::SC_MOD_DELETETEXT;
constexpr std::uint64_t kLow32 = std::uint64_t{1} << 32;

// The editor's document read in place, without moving its gap unless the
// range spans it.
TextIndex::TextReader ReaderOf(Sci& editor) {
  return [&editor](std::uint64_t position, std::size_t length) -> std::string_view {
    if (length == 0) return {};
    const auto* bytes = reinterpret_cast<const char*>(editor.SendScintilla(
        Sci::SCI_GETRANGEPOINTER, static_cast<unsigned long>(position), static_cast<long>(length)));
    return bytes != nullptr ? std::string_view(bytes, length) : std::string_view();
  };
}

// The index of one editor's document, kept beside the editor as its child.
class EditorTextIndex final : public QObject {
 public:
  static EditorTextIndex& For(Sci& editor) {
    // No meta-object of its own, so not found by findChild's cast.
    for (QObject* child : editor.children()) {
      if (auto* index = dynamic_cast<EditorTextIndex*>(child)) return *index;
    }
    return *new EditorTextIndex(editor);
  }

  void Adopt(TextIndex index) {
    index_ = std::move(index);
    document_ = Document();
    lines_ = LineCount();
    stale_ = index_.Bytes() != Length();
    events_were_off_ = false;
  }

  // The index of the document as it is now.
  const TextIndex& Current() {
    const bool watching = (Send(Sci::SCI_GETMODEVENTMASK) & kTextChanges) == kTextChanges;
    if (!watching) {
      // What changes from now on goes unreported: once the reports are back,
      // the document is counted again.
      events_were_off_ = true;
    } else if (events_were_off_) {
      events_were_off_ = false;
      stale_ = true;
    }
    if (stale_ || Document() != document_ || index_.Bytes() != Length() ||
        lines_ != LineCount()) {
      Rebuild();
    }
    return index_;
  }

  TextIndex::TextReader Reader() const { return ReaderOf(editor_); }

 private:
  explicit EditorTextIndex(Sci& editor) : QObject(&editor), editor_(editor) {
    connect(&editor, &Sci::SCN_MODIFIED, this,
            [this](int position, int type, const char*, int length, int, int, int, int, int, int) {
              OnModified(position, type, length);
            });
  }

  long Send(unsigned int message, unsigned long w = 0, long l = 0) const {
    return editor_.SendScintilla(message, w, l);
  }
  std::uint64_t Length() const { return static_cast<std::uint64_t>(Send(Sci::SCI_GETLENGTH)); }
  std::uint64_t LineCount() const {
    return static_cast<std::uint64_t>(Send(Sci::SCI_GETLINECOUNT));
  }
  long Document() const { return Send(Sci::SCI_GETDOCPOINTER); }

  void Rebuild() {
    stale_ = true;
    index_.Clear();
    // Both sides of the editor's gap, read where they lie.
    const std::uint64_t length = Length();
    const std::uint64_t gap =
        std::min(static_cast<std::uint64_t>(Send(Sci::SCI_GETGAPPOSITION)), length);
    const TextIndex::TextReader read = Reader();
    index_.Append(read(0, static_cast<std::size_t>(gap)));
    index_.Append(read(gap, static_cast<std::size_t>(length - gap)));
    document_ = Document();
    lines_ = LineCount();
    stale_ = false;
  }

  // The editor reports positions and lengths in 32 bits; the document's
  // length and its gap, which an edit leaves at the edit's end, give the
  // rest.
  static std::optional<std::uint64_t> Widen(int low, std::uint64_t highest, std::uint64_t gap,
                                            std::uint64_t gap_after) {
    const std::uint64_t base = static_cast<std::uint32_t>(low);
    std::optional<std::uint64_t> only;
    int candidates = 0;
    for (std::uint64_t p = base; p <= highest; p += kLow32) {
      ++candidates;
      only = p;
    }
    if (candidates <= 1) return only;
    for (std::uint64_t p = base; p <= highest; p += kLow32) {
      if (p + gap_after == gap) return p;
    }
    return std::nullopt;
  }

  void OnModified(int position, int type, int length) {
    if ((type & kTextChanges) == 0 || stale_) return;
    if (Document() != document_) {
      stale_ = true;
      return;
    }
    const std::uint64_t now = Length();
    const std::uint64_t before = index_.Bytes();
    if (now == before) return;  // counted already, by a question asked in between
    const bool inserted = (type & Sci::SC_MOD_INSERTTEXT) != 0;
    const std::uint64_t changed = inserted ? now - before : before - now;
    // A change the index missed shows as a length that does not add up.
    if (inserted != (now > before) ||
        static_cast<std::uint32_t>(changed) != static_cast<std::uint32_t>(length)) {
      stale_ = true;
      return;
    }
    const auto gap = static_cast<std::uint64_t>(Send(Sci::SCI_GETGAPPOSITION));
    const std::optional<std::uint64_t> at =
        Widen(position, inserted ? now - changed : now, gap, inserted ? changed : 0);
    if (!at) {
      stale_ = true;
      return;
    }
    try {
      const TextIndex::TextReader read = Reader();
      if (inserted) {
        index_.Insert(*at, read(*at, static_cast<std::size_t>(changed)), read);
      } else {
        index_.Erase(*at, changed, read);
      }
      lines_ = LineCount();
    } catch (const std::bad_alloc&) {
      stale_ = true;
    }
  }

  Sci& editor_;
  TextIndex index_;
  long document_ = 0;
  std::uint64_t lines_ = 0;
  bool stale_ = true;
  bool events_were_off_ = false;
};

// Characters on either side of the offset that a word, sentence or character
// query looks at.
constexpr long kBoundaryWindow = 4096;

class ViewAccessible final : public QAccessibleWidget,
                             public QAccessibleTextInterface,
                             public QAccessibleEditableTextInterface {
 public:
  explicit ViewAccessible(Sci* editor)
      : QAccessibleWidget(editor, QAccessible::EditableText),
        index_(&EditorTextIndex::For(*editor)) {}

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
    return Guarded([&] { return Piece(0, Length(), nullptr); });
  }

  // Text.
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

  QString text(int start, int end) const override {
    if (end <= start) return {};
    return Guarded([&] {
      const long from = PositionOf(start);
      return Piece(from, PositionOf(end), nullptr);
    });
  }

  QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                       int* end) const override {
    *start = *end = offset;
    return Guarded([&] { return At(offset, type, start, end); });
  }
  QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                           int* end) const override {
    *start = *end = offset;
    return Guarded([&] {
      int at_start = 0;
      int at_end = 0;
      At(offset, type, &at_start, &at_end);
      if (at_start <= 0) {
        *start = *end = 0;
        return QString();
      }
      return At(at_start - 1, type, start, end);
    });
  }
  QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                          int* end) const override {
    *start = *end = offset;
    return Guarded([&] {
      int at_start = 0;
      int at_end = 0;
      At(offset, type, &at_start, &at_end);
      if (at_end <= offset) {
        *start = *end = at_end;
        return QString();
      }
      return At(at_end, type, start, end);
    });
  }

  int characterCount() const override {
    const TextIndex* index = Index();
    if (index == nullptr) return OffsetOf(Length());
    return static_cast<int>(std::min<std::uint64_t>(index->Utf16Length(), INT_MAX));
  }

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
      if (!EditorHasRoomFor(*Editor(), Utf8BytesBound(text.size()))) return;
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
    return Editor()->SendScintilla(message, w, l);
  }
  long Length() const { return Send(Sci::SCI_GETLENGTH); }

  // The editor's index, up to date; nullptr when there was no memory for it.
  const TextIndex* Index() const {
    try {
      if (index_ == nullptr) index_ = &EditorTextIndex::For(*Editor());  // taken away since
      return &index_->Current();
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }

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

  // The text from position from towards to, at most kAccessibleTextLimit units,
  // ending on a character boundary; *to_read gets where it ended.
  QString Piece(long from, long to, long* to_read) const {
    // Each UTF-16 unit comes from at least one byte.
    long stop = std::min(to, from + kAccessibleTextLimit);
    if (stop < to) stop = Send(Sci::SCI_POSITIONBEFORE, stop + 1);
    if (to_read != nullptr) *to_read = stop;
    if (stop <= from) return {};
    const auto* bytes = reinterpret_cast<const char*>(Editor()->SendScintilla(
        Sci::SCI_GETRANGEPOINTER, static_cast<unsigned long>(from), stop - from));
    if (bytes == nullptr) return {};
    return QString::fromUtf8(bytes, stop - from);
  }

  QString At(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const {
    const long pos = PositionOf(offset);
    long from = 0;
    long to = Length();
    switch (type) {
      case QAccessible::NoBoundary:
        break;
      case QAccessible::LineBoundary:
      case QAccessible::ParagraphBoundary: {
        // The view does not wrap: a line on screen is a line of the text.
        const long line = Send(Sci::SCI_LINEFROMPOSITION, pos);
        from = Send(Sci::SCI_POSITIONFROMLINE, line);
        const long next = Send(Sci::SCI_POSITIONFROMLINE, line + 1);
        to = next > from ? next : Length();
        break;
      }
      case QAccessible::CharBoundary:
      case QAccessible::WordBoundary:
      case QAccessible::SentenceBoundary: {
        from = Send(Sci::SCI_POSITIONRELATIVE, pos, -kBoundaryWindow);
        const long after = Send(Sci::SCI_POSITIONRELATIVE, pos, kBoundaryWindow);
        to = after > pos ? after : Length();
        long read_to = 0;
        const QString window = Piece(from, to, &read_to);
        const int local = static_cast<int>(Send(Sci::SCI_COUNTCODEUNITS, from, pos));
        const auto finder_type = type == QAccessible::CharBoundary ? QTextBoundaryFinder::Grapheme
                                 : type == QAccessible::WordBoundary
                                     ? QTextBoundaryFinder::Word
                                     : QTextBoundaryFinder::Sentence;
        QTextBoundaryFinder finder(finder_type, window);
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
    }
    QString piece = Piece(from, to, nullptr);
    *start = OffsetOf(from);
    *end = *start + static_cast<int>(piece.size());
    return piece;
  }

  mutable QPointer<EditorTextIndex> index_;

  template <typename Read>
  static QString Guarded(Read&& read) {
    try {
      return read();
    } catch (const std::bad_alloc&) {
      return {};  // nothing rather than an end to the program
    }
  }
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
