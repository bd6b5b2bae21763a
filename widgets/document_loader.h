// A document for an editor, filled on a worker thread through the
// editor's loader and then set into the editor on the window's thread, so
// that the window's thread never copies or indexes the text itself.
#pragma once

#include "widgets/scintilla_document.h"
#include "widgets/text_index.h"
#include "widgets/view_accessibility.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

class QsciScintillaBase;

namespace loomfold {

class ScintillaLoader;

// The accessibility index of a loaded text: fed on the loading thread with
// every addition, handed to the editor with the document. What a cut (a file
// taken back after it was appended) removes from the document is erased
// from the index too, once the document is in the editor.
class LoadedTextIndex {
 public:
  void Append(std::string_view utf8) { index_.Append(utf8); }
  // read gives the document's text as it is after the removal.
  void Erase(std::uint64_t position, std::uint64_t length, const TextIndex::TextReader& read) {
    index_.Erase(position, length, read);
  }
  void AdoptInto(QsciScintillaBase& editor) { AdoptTextIndex(editor, std::move(index_)); }

 private:
  TextIndex index_;
};

// A range of a loaded document that turned out not to belong to the text:
// the loader only appends, so what was taken back is cut once the document
// is in the editor.
struct DocumentCut {
  std::uint64_t start = 0;
  std::uint64_t length = 0;
};

// A finished document, not yet in an editor. Releases it unless it is set.
class LoadedDocument {
 public:
  LoadedDocument() = default;
  LoadedDocument(ScintillaDocument document, std::vector<DocumentCut> cuts, LoadedTextIndex index);

  [[nodiscard]] bool Empty() const noexcept { return document_.Empty(); }

 private:
  friend void SetLoadedDocument(QsciScintillaBase& editor, LoadedDocument loaded);

  ScintillaDocument document_;
  std::vector<DocumentCut> cuts_;  // in order, each past the one before
  LoadedTextIndex index_;
};

// Fills one document, on one thread at a time (the worker that fills it).
// The editor is only asked to make and drop documents, which touches none
// of its own state; everything else is the document's.
class DocumentLoader {
 public:
  explicit DocumentLoader(QsciScintillaBase& editor);
  ~DocumentLoader();
  DocumentLoader(const DocumentLoader&) = delete;
  DocumentLoader& operator=(const DocumentLoader&) = delete;

  // Makes the document, with its buffer ready for bytes of text, if it is
  // not made yet; later calls do nothing (a loader's buffer grows by itself).
  // Throws std::bad_alloc when the memory is not there.
  void Reserve(std::uint64_t bytes);
  // Appends text at the end of the text. Throws std::bad_alloc, leaving the
  // text as it was, when the document could not grow.
  void Append(std::string_view text);
  // Drops the text after its first size bytes.
  void Truncate(std::uint64_t size);
  // The text's length: what was appended, less what was dropped.
  [[nodiscard]] std::uint64_t Size() const noexcept { return size_; }

  // The document as filled so far (empty if nothing was made); the loader
  // is empty afterwards.
  [[nodiscard]] LoadedDocument Finish();

 private:
  void Make(std::uint64_t bytes);
  void Drop() noexcept;

  QsciScintillaBase& editor_;
  ScintillaLoader* loader_ = nullptr;
  std::uint64_t capacity_ = 0;  // what the buffer was made ready for
  std::uint64_t loaded_ = 0;    // bytes in the document, the cut ones included
  std::uint64_t size_ = 0;
  std::vector<DocumentCut> cuts_;
  LoadedTextIndex index_;
};

// Room a loaded document keeps beyond its text for the edits that follow.
inline constexpr std::size_t kLoadedEditingRoom = std::size_t{64} << 10;

// On the window's thread: the document goes into the editor in place of its
// own, with the old document's settings (code page, line ends, tabs,
// read-only), its cuts made, undo recording on and nothing to undo. An empty
// LoadedDocument leaves the editor as it is.
void SetLoadedDocument(QsciScintillaBase& editor, LoadedDocument loaded);

// On the window's thread: the editor gets a fresh, empty document with the
// same options and settings, at once; the old one is returned with a
// reference of its own, to be dropped elsewhere (dropping a large document
// frees gigabytes, which takes a while).
[[nodiscard]] ScintillaDocument SwapInEmptyDocument(QsciScintillaBase& editor);

}  // namespace loomfold
