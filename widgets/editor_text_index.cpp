#include "widgets/editor_text_index.h"

#include <Qsci/qsciscintillabase.h>

#include <algorithm>
#include <new>
#include <utility>

namespace loomfold {

namespace {

using Sci = QsciScintillaBase;

constexpr int kTextChanges = Sci::SC_MOD_INSERTTEXT | Sci::SC_MOD_DELETETEXT;
constexpr std::uint64_t kLow32 = std::uint64_t{1} << 32;

}  // namespace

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
}

void EditorTextIndex::Adopt(TextIndex index) {
  index_ = std::move(index);
  document_ = Document();
  lines_ = LineCount();
  stale_ = index_.Bytes() != Length();
  events_were_off_ = false;
}

const TextIndex& EditorTextIndex::Current() {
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

TextIndex::TextReader EditorTextIndex::Reader() const {
  return [editor = &editor_](std::uint64_t position, std::size_t length) -> std::string_view {
    if (length == 0) return {};
    const auto* bytes = reinterpret_cast<const char*>(editor->SendScintilla(
        Sci::SCI_GETRANGEPOINTER, static_cast<unsigned long>(position), static_cast<long>(length)));
    return bytes != nullptr ? std::string_view(bytes, length) : std::string_view();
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

}  // namespace loomfold
