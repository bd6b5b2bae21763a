#include "widgets/editor_text_index.h"

#include "widgets/editor_gap.h"

#include <Qsci/qsciscintillabase.h>

#include <QAccessible>

#include <algorithm>
#include <climits>
#include <memory>
#include <new>
#include <string>
#include <utility>

namespace loomfold {

namespace {

using Sci = QsciScintillaBase;

constexpr int kTextChanges = Sci::SC_MOD_INSERTTEXT | Sci::SC_MOD_DELETETEXT;
constexpr int kChangesAhead = Sci::SC_MOD_BEFOREINSERT | Sci::SC_MOD_BEFOREDELETE;
constexpr std::uint64_t kLow32 = std::uint64_t{1} << 32;
// The longest change whose text an event carries (about a millisecond to
// convert); a longer one is told as the caret's move, after which a reader
// reads the text again.
constexpr std::uint64_t kAnnouncedBytes = std::uint64_t{1} << 20;

AccessibleUpdate g_update = &QAccessible::updateAccessibility;

static_assert((kEditorReports & (kTextChanges | Sci::SC_PERFORMED_USER | Sci::SC_PERFORMED_UNDO |
                                 Sci::SC_PERFORMED_REDO | Sci::SC_STARTACTION)) == 0);
static_assert((kEditorReports & kChangesAhead) == kChangesAhead);

}  // namespace

AccessibleUpdate SetAccessibleUpdate(AccessibleUpdate update) {
  return std::exchange(g_update, update);
}

EditorTextIndex& EditorTextIndex::For(Sci& editor) {
  // No meta-object of its own, so not found by findChild's cast.
  for (QObject* child : editor.children()) {
    if (auto* index = dynamic_cast<EditorTextIndex*>(child)) return *index;
  }
  return *new EditorTextIndex(editor);
}

EditorTextIndex::EditorTextIndex(Sci& editor) : QObject(&editor), editor_(editor) {
  connect(&editor, &Sci::SCN_MODIFIED, this,
          [this](int position, int type, const char*, int length, int, int, int, int, int, int) {
            OnModified(position, type, length);
          });
  editor.SendScintilla(Sci::SCI_SETMODEVENTMASK, static_cast<unsigned long>(kEditorReports));
}

void EditorTextIndex::Adopt(TextIndex index) {
  index_ = std::move(index);
  document_ = Document();
  lines_ = LineCount();
  stale_ = index_.Bytes() != Length();
  events_were_off_ = false;
}

const TextIndex& EditorTextIndex::Current() {
  Settle();
  const long mask = Send(Sci::SCI_GETMODEVENTMASK);
  const bool watching =
      (mask & kChangesAhead) == kChangesAhead || (mask & kTextChanges) == kTextChanges;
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

TextIndex::TextReader EditorTextIndex::Reader() const {
  // Never moves the editor's gap, which a worker may be reading around.
  return [editor = &editor_, scratch = std::make_shared<std::string>()](
             std::uint64_t position, std::size_t length) -> std::string_view {
    return ReadWithoutMovingGap(*editor, position, length, *scratch);
  };
}

long EditorTextIndex::Send(unsigned int message, unsigned long w, long l) const {
  return editor_.SendScintilla(message, w, l);
}
std::uint64_t EditorTextIndex::Length() const {
  return static_cast<std::uint64_t>(Send(Sci::SCI_GETLENGTH));
}
std::uint64_t EditorTextIndex::LineCount() const {
  return static_cast<std::uint64_t>(Send(Sci::SCI_GETLINECOUNT));
}
long EditorTextIndex::Document() const { return Send(Sci::SCI_GETDOCPOINTER); }

void EditorTextIndex::Rebuild() {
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

std::optional<std::uint64_t> EditorTextIndex::Widen(int low, std::uint64_t highest,
                                                    std::uint64_t gap, std::uint64_t gap_after) {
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

void EditorTextIndex::OnModified(int position, int type, int length) {
  if ((type & kChangesAhead) != 0) {
    // The change before it is made by now; this one is about to be.
    Settle();
    Pending pending;
    pending.inserted = (type & Sci::SC_MOD_BEFOREINSERT) != 0;
    pending.position = position;
    pending.length = length;
    pending.length_before = Length();
    if (!pending.inserted && !stale_ &&
        static_cast<std::uint64_t>(static_cast<std::uint32_t>(length)) <= kAnnouncedBytes) {
      // What goes, read while it is there; only where the 32-bit position
      // can mean one place.
      const std::uint64_t base = static_cast<std::uint32_t>(position);
      const std::uint64_t bytes = static_cast<std::uint32_t>(length);
      if (base + bytes <= pending.length_before && base + bytes + kLow32 > pending.length_before) {
        try {
          const std::string_view gone = Reader()(base, static_cast<std::size_t>(bytes));
          pending.removed = QString::fromUtf8(gone.data(), static_cast<qsizetype>(gone.size()));
          pending.has_removed = true;
        } catch (const std::bad_alloc&) {
          pending.has_removed = false;
        }
      }
    }
    pending_ = std::move(pending);
    if (!settle_posted_) {
      settle_posted_ = true;
      QMetaObject::invokeMethod(
          this,
          [this] {
            settle_posted_ = false;
            Settle();
          },
          Qt::QueuedConnection);
    }
    return;
  }
  if ((type & kTextChanges) == 0) return;
  // Reported after the fact as well (the editor's reports set wider since):
  // the change reported ahead is the one just made.
  if (pending_) {
    Settle();
    return;
  }
  Apply((type & Sci::SC_MOD_INSERTTEXT) != 0, position, length, nullptr);
}

void EditorTextIndex::Settle() {
  if (!pending_) return;
  // Not made yet (asked from within its report), or never made (refused).
  if (Length() == pending_->length_before) return;
  Pending pending = std::move(*pending_);
  pending_.reset();
  Apply(pending.inserted, pending.position, pending.length,
        pending.has_removed ? &pending.removed : nullptr);
}

void EditorTextIndex::Apply(bool inserted, int position, int length, const QString* removed) {
  if (stale_) return;
  if (Document() != document_) {
    stale_ = true;
    return;
  }
  const std::uint64_t now = Length();
  const std::uint64_t before = index_.Bytes();
  if (now == before) return;  // counted already, by a question asked in between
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
    Announce(inserted, *at, changed, removed);
  } catch (const std::bad_alloc&) {
    stale_ = true;
  }
}

void EditorTextIndex::Announce(bool inserted, std::uint64_t at, std::uint64_t bytes,
                               const QString* removed) {
  const TextIndex::TextReader read = Reader();
  // Qt's accessible offsets are ints: a change that ends past the largest
  // one is told as the caret's move, clamped like every other offset there.
  const auto fits = [](std::uint64_t offset, qsizetype units) {
    return offset + static_cast<std::uint64_t>(units) <= static_cast<std::uint64_t>(INT_MAX);
  };
  const std::uint64_t offset = index_.OffsetOf(at, read);
  if (inserted && bytes <= kAnnouncedBytes) {
    const std::string_view text = read(at, static_cast<std::size_t>(bytes));
    const QString inserted_text = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    if (fits(offset, inserted_text.size())) {
      QAccessibleTextInsertEvent event(&editor_, static_cast<int>(offset), inserted_text);
      g_update(&event);
      return;
    }
  } else if (!inserted && removed != nullptr && fits(offset, removed->size())) {
    QAccessibleTextRemoveEvent event(&editor_, static_cast<int>(offset), *removed);
    g_update(&event);
    return;
  }
  const std::uint64_t caret = index_.OffsetOf(static_cast<std::uint64_t>(Send(Sci::SCI_GETCURRENTPOS)), read);
  QAccessibleTextCursorEvent event(&editor_, static_cast<int>(std::min<std::uint64_t>(caret, INT_MAX)));
  g_update(&event);
}

}  // namespace loomfold
