// The TextIndex of one QScintilla editor's document, kept beside the editor
// and brought up to date from its modification reports: what the view's
// accessible text (view_accessibility) counts UTF-16 offsets with, and what
// tells the accessibility bus of each insertion and removal.
//
// QScintilla answers every report of an insertion or a removal made after
// the fact (SC_MOD_INSERTTEXT, SC_MOD_DELETETEXT) with an accessibility event
// of its own, whose offset it counts character by character from the start
// of the text, whether or not anyone listens: about a second per key at the
// end of 300 MB. So the editor is told to report a change only before it is
// made (SC_MOD_BEFOREINSERT, SC_MOD_BEFOREDELETE; kEditorReports); that
// report never reaches QScintilla's hook. The index takes the change in once
// it is made (at the next report, the next question, or as soon as the
// window's thread gets to it) and sends the event itself, its offset from
// the index.
#pragma once

#include "widgets/text_index.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>

class QAccessibleEvent;
class QsciScintillaBase;

namespace loomfold {

// Where the index's change events go: QAccessible::updateAccessibility,
// which drops them unless a bus listens. Returns the one before; a test sets
// its own to see them without a bus.
using AccessibleUpdate = void (*)(QAccessibleEvent* event);
AccessibleUpdate SetAccessibleUpdate(AccessibleUpdate update);

// The modification reports an editor with an index gets: all but the
// after-the-fact ones of insertions and removals and the flags that would
// let those through.
inline constexpr int kEditorReports =
    0x3fffff & ~(0x1 | 0x2 | 0x10 | 0x20 | 0x40 | 0x80 | 0x100 | 0x1000 | 0x2000 | 0x100000);

// A child of the editor, made when first asked for.
class EditorTextIndex final : public QObject {
 public:
  // The editor's index, made if it has none yet.
  static EditorTextIndex& For(QsciScintillaBase& editor);

  // Takes index as the index of the editor's document as it is now; an index
  // whose size is not the document's is counted again at the next question.
  void Adopt(TextIndex index);

  // The index of the document as it is now, counted again from the document
  // where it cannot have seen every change.
  const TextIndex& Current();

  // The editor's document read in place, without moving its gap unless the
  // range spans it.
  [[nodiscard]] TextIndex::TextReader Reader() const;

  // Takes in the change last reported, once it has been made. Questions and
  // the next report do this themselves.
  void Settle();

 private:
  explicit EditorTextIndex(QsciScintillaBase& editor);

  long Send(unsigned int message, unsigned long w = 0, long l = 0) const;
  std::uint64_t Length() const;
  std::uint64_t LineCount() const;
  long Document() const;

  void Rebuild();
  // The editor reports positions and lengths in 32 bits; the document's
  // length and its gap, which an edit leaves at the edit's end, give the
  // rest.
  static std::optional<std::uint64_t> Widen(int low, std::uint64_t highest, std::uint64_t gap,
                                            std::uint64_t gap_after);
  void OnModified(int position, int type, int length);
  // Takes in a change that has been made: inserted or removed, at 32-bit
  // position, of 32-bit length; false where the index cannot tell where.
  void Apply(bool inserted, int position, int length, const QString* removed);
  void Announce(bool inserted, std::uint64_t at, std::uint64_t bytes, const QString* removed);

  // A change reported before it was made, not yet taken in.
  struct Pending {
    bool inserted = false;
    int position = 0;
    int length = 0;
    std::uint64_t length_before = 0;
    bool has_removed = false;
    QString removed;  // what a removal takes away, while a bus listens
  };

  QsciScintillaBase& editor_;
  std::optional<Pending> pending_;
  bool settle_posted_ = false;
  TextIndex index_;
  long document_ = 0;
  std::uint64_t lines_ = 0;
  bool stale_ = true;
  bool events_were_off_ = false;
};

}  // namespace loomfold
