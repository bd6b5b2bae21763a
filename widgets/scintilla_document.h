// One reference to a Scintilla document, held apart from any editor's own.
#pragma once

#include <utility>

class QsciScintillaBase;

namespace loomfold {

// Holds one reference to a document (an editor's SCI_GETDOCPOINTER, or one
// its loader made) and drops it when it goes, through the editor it came
// from, unless the reference is handed over first. Dropping it touches only
// the document, so it may happen on any thread; dropping the last reference
// to a large document frees all its text, which takes a while.
class ScintillaDocument {
 public:
  ScintillaDocument() = default;
  // Takes over one reference to document (nullptr for none).
  ScintillaDocument(QsciScintillaBase& editor, void* document) noexcept
      : editor_(&editor), document_(document) {}
  ~ScintillaDocument() { Reset(); }
  ScintillaDocument(ScintillaDocument&& other) noexcept
      : editor_(other.editor_), document_(std::exchange(other.document_, nullptr)) {}
  ScintillaDocument& operator=(ScintillaDocument&& other) noexcept {
    if (this != &other) {
      Reset();
      editor_ = other.editor_;
      document_ = std::exchange(other.document_, nullptr);
    }
    return *this;
  }
  ScintillaDocument(const ScintillaDocument&) = delete;
  ScintillaDocument& operator=(const ScintillaDocument&) = delete;

  [[nodiscard]] bool Empty() const noexcept { return document_ == nullptr; }
  [[nodiscard]] void* Get() const noexcept { return document_; }

  // Hands the reference over to the caller; the handle is empty afterwards.
  [[nodiscard]] void* Release() noexcept { return std::exchange(document_, nullptr); }
  // Drops the reference now (SCI_RELEASEDOCUMENT); nothing for an empty handle.
  void Reset() noexcept;

 private:
  QsciScintillaBase* editor_ = nullptr;
  void* document_ = nullptr;
};

}  // namespace loomfold
