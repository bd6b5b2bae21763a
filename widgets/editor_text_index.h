// The TextIndex of one QScintilla editor's document, kept beside the editor
// and brought up to date from its modification reports: what the view's
// accessible text (view_accessibility) counts UTF-16 offsets with.
#pragma once

#include "widgets/text_index.h"

#include <QObject>

#include <cstdint>
#include <optional>

class QsciScintillaBase;

namespace loomfold {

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

  QsciScintillaBase& editor_;
  TextIndex index_;
  long document_ = 0;
  std::uint64_t lines_ = 0;
  bool stale_ = true;
  bool events_were_off_ = false;
};

}  // namespace loomfold
