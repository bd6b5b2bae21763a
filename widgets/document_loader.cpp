#include "widgets/document_loader.h"

#include "widgets/editor_memory.h"
#include "widgets/scintilla_loader.h"

#include <Qsci/qsciscintillabase.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>
#include <utility>

namespace loomfold {

namespace {

constexpr long kDocumentOptions = QsciScintillaBase::SC_DOCUMENTOPTION_STYLES_NONE |
                                  QsciScintillaBase::SC_DOCUMENTOPTION_TEXT_LARGE;

void* PointerOf(long value) { return reinterpret_cast<void*>(static_cast<std::intptr_t>(value)); }

// Whether the memory is there for a document of length bytes to grow to
// take bytes more: the grown buffer (the new size and a sixth) beside the old
// one, and its line index, reckoned at one line per 32 bytes.
bool RoomToGrow(std::uint64_t length, std::uint64_t bytes) {
  const std::uint64_t total = SaturatingAdd(length, bytes);
  std::uint64_t needed = SaturatingAdd(total, total / 6);
  needed = SaturatingAdd(needed, total / 32 * 3 / 2 * sizeof(std::ptrdiff_t));
  return AddressSpaceFor(SaturatingAdd(needed, std::uint64_t{1} << 20));
}

// The settings that belong to a document rather than to the editor, carried
// from the editor's old document to the one that takes its place.
struct DocumentSettings {
  long code_page = 0;
  long eol_mode = 0;
  long tab_width = 0;
  long indent = 0;
  long use_tabs = 0;
  long read_only = 0;

  static DocumentSettings Of(QsciScintillaBase& editor) {
    DocumentSettings s;
    s.code_page = editor.SendScintilla(QsciScintillaBase::SCI_GETCODEPAGE);
    s.eol_mode = editor.SendScintilla(QsciScintillaBase::SCI_GETEOLMODE);
    s.tab_width = editor.SendScintilla(QsciScintillaBase::SCI_GETTABWIDTH);
    s.indent = editor.SendScintilla(QsciScintillaBase::SCI_GETINDENT);
    s.use_tabs = editor.SendScintilla(QsciScintillaBase::SCI_GETUSETABS);
    s.read_only = editor.SendScintilla(QsciScintillaBase::SCI_GETREADONLY);
    return s;
  }
  void ApplyTo(QsciScintillaBase& editor) const {
    editor.SendScintilla(QsciScintillaBase::SCI_SETCODEPAGE, static_cast<unsigned long>(code_page));
    editor.SendScintilla(QsciScintillaBase::SCI_SETEOLMODE, static_cast<unsigned long>(eol_mode));
    editor.SendScintilla(QsciScintillaBase::SCI_SETTABWIDTH, static_cast<unsigned long>(tab_width));
    editor.SendScintilla(QsciScintillaBase::SCI_SETINDENT, static_cast<unsigned long>(indent));
    editor.SendScintilla(QsciScintillaBase::SCI_SETUSETABS, static_cast<unsigned long>(use_tabs));
    editor.SendScintilla(QsciScintillaBase::SCI_SETREADONLY, static_cast<unsigned long>(read_only));
  }
};

// The editor shows document from now on, holding its own reference to it.
void ShowDocument(QsciScintillaBase& editor, void* document) {
  const DocumentSettings settings = DocumentSettings::Of(editor);
  // This document shows no annotations; were they on, the editor would walk every
  // line of the new document here, on the window's thread (a third of a
  // second for 3 GB).
  editor.SendScintilla(QsciScintillaBase::SCI_ANNOTATIONSETVISIBLE,
                       static_cast<unsigned long>(QsciScintillaBase::ANNOTATION_HIDDEN));
  editor.SendScintilla(QsciScintillaBase::SCI_SETDOCPOINTER, 0UL, document);
  settings.ApplyTo(editor);
}

// The cuts of a document just shown, last first so that the positions of
// the others hold, and the same cuts in its accessibility index. The loaded
// document records no undo steps, and its cuts are none either. Nobody is
// told of them: the document is new to everyone, and the editor's own
// accessibility report of a removal counts the characters from the start of
// the text to it one by one, seconds for a cut a gigabyte in.
void CutOut(QsciScintillaBase& editor, const std::vector<DocumentCut>& cuts, LoadedTextIndex& index) {
  const long read_only = editor.SendScintilla(QsciScintillaBase::SCI_GETREADONLY);
  const long reported = editor.SendScintilla(QsciScintillaBase::SCI_GETMODEVENTMASK);
  editor.SendScintilla(QsciScintillaBase::SCI_SETREADONLY, 0UL);
  editor.SendScintilla(QsciScintillaBase::SCI_SETMODEVENTMASK, 0UL);
  // The text as it is after a cut, read in place: the bytes the index asks
  // for lie on either side of the cut, where the editor's gap now is.
  const auto read = [&editor](std::uint64_t position, std::size_t length) -> std::string_view {
    if (length == 0) return {};
    const auto* bytes = static_cast<const char*>(PointerOf(editor.SendScintilla(
        QsciScintillaBase::SCI_GETRANGEPOINTER, static_cast<unsigned long>(position),
        static_cast<long>(length))));
    return bytes != nullptr ? std::string_view(bytes, length) : std::string_view();
  };
  for (auto cut = cuts.rbegin(); cut != cuts.rend(); ++cut) {
    editor.SendScintilla(QsciScintillaBase::SCI_DELETERANGE, static_cast<unsigned long>(cut->start),
                         static_cast<long>(cut->length));
    index.Erase(cut->start, cut->length, read);
  }
  editor.SendScintilla(QsciScintillaBase::SCI_SETMODEVENTMASK, static_cast<unsigned long>(reported));
  editor.SendScintilla(QsciScintillaBase::SCI_SETREADONLY, static_cast<unsigned long>(read_only));
}

}  // namespace

LoadedDocument::LoadedDocument(ScintillaDocument document, std::vector<DocumentCut> cuts,
                               LoadedTextIndex index)
    : document_(std::move(document)), cuts_(std::move(cuts)), index_(std::move(index)) {}

DocumentLoader::DocumentLoader(QsciScintillaBase& editor) : editor_(editor) {}

DocumentLoader::~DocumentLoader() { Drop(); }

void DocumentLoader::Make(std::uint64_t bytes) {
  if (bytes > static_cast<std::uint64_t>(std::numeric_limits<long>::max()) || !RoomToGrow(0, bytes)) {
    throw std::bad_alloc();
  }
  // The message only builds a document of its own, touching nothing of the
  // editor that the window's thread uses.
  const long loader = editor_.SendScintilla(QsciScintillaBase::SCI_CREATELOADER,
                                            static_cast<unsigned long>(bytes), kDocumentOptions);
  if (loader == 0) throw std::bad_alloc();
  loader_ = static_cast<ScintillaLoader*>(PointerOf(loader));
  capacity_ = bytes;
}

void DocumentLoader::Drop() noexcept {
  if (loader_ != nullptr) ReleaseLoader(*loader_);
  loader_ = nullptr;
  capacity_ = loaded_ = size_ = 0;
  cuts_.clear();
  index_ = LoadedTextIndex();
}

void DocumentLoader::Reserve(std::uint64_t bytes) {
  if (loader_ != nullptr) return;
  // One byte more than the text keeps the buffer from growing at the last
  // addition, one more from growing for the NUL that the character pointer
  // (the save) puts after it, and a little more from growing at the user's
  // first keys.
  Make(SaturatingAdd(bytes, 2 + kLoadedEditingRoom));
}

void DocumentLoader::Append(std::string_view text) {
  if (text.empty()) return;
  if (loader_ == nullptr) Make(SaturatingAdd(text.size(), 2 + kLoadedEditingRoom));
  // A buffer that fails to grow leaves its document broken, so the room is
  // made sure of before the buffer would have to grow.
  if (loaded_ + text.size() + 2 > capacity_) {
    if (!RoomToGrow(loaded_, text.size())) throw std::bad_alloc();
    capacity_ = 0;  // grown by the document's own rule: checked at every addition from now on
  }
  const int status = AddLoaderData(*loader_, text.data(), static_cast<std::ptrdiff_t>(text.size()));
  if (status != QsciScintillaBase::SC_STATUS_OK) {
    // The document may be inconsistent; nothing of it can be shown.
    Drop();
    throw std::bad_alloc();
  }
  index_.Append(text);
  loaded_ += text.size();
  size_ += text.size();
}

void DocumentLoader::Truncate(std::uint64_t size) {
  if (size >= size_) return;
  // Where the text's size-th byte lies in the document, past the earlier cuts.
  std::uint64_t start = size;
  auto cut = cuts_.begin();
  for (; cut != cuts_.end() && cut->start <= start; ++cut) start += cut->length;
  // Cuts further on lie inside the new one, which runs to the end.
  cuts_.erase(cut, cuts_.end());
  cuts_.push_back({start, loaded_ - start});
  size_ = size;
}

LoadedDocument DocumentLoader::Finish() {
  if (loader_ == nullptr) return {};
  void* const document = ConvertLoaderToDocument(*loader_);
  loader_ = nullptr;
  LoadedDocument loaded(ScintillaDocument(editor_, document), std::move(cuts_), std::move(index_));
  Drop();
  return loaded;
}

void SetLoadedDocument(QsciScintillaBase& editor, LoadedDocument loaded) {
  if (loaded.Empty()) return;
  void* const document = loaded.document_.Release();
  ShowDocument(editor, document);
  editor.SendScintilla(QsciScintillaBase::SCI_RELEASEDOCUMENT, 0UL, document);
  if (!loaded.cuts_.empty()) CutOut(editor, loaded.cuts_, loaded.index_);
  editor.SendScintilla(QsciScintillaBase::SCI_SETUNDOCOLLECTION, 1UL);
  editor.SendScintilla(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
  editor.SendScintilla(QsciScintillaBase::SCI_DOCUMENTSTART);
  loaded.index_.AdoptInto(editor);
}

ScintillaDocument SwapInEmptyDocument(QsciScintillaBase& editor) {
  void* const old = editor.SendScintillaPtrResult(QsciScintillaBase::SCI_GETDOCPOINTER);
  const long options = editor.SendScintilla(QsciScintillaBase::SCI_GETDOCUMENTOPTIONS);
  const long fresh = editor.SendScintilla(QsciScintillaBase::SCI_CREATEDOCUMENT, 0UL, options);
  if (fresh == 0) throw std::bad_alloc();
  editor.SendScintilla(QsciScintillaBase::SCI_ADDREFDOCUMENT, 0UL, old);
  ShowDocument(editor, PointerOf(fresh));
  editor.SendScintilla(QsciScintillaBase::SCI_RELEASEDOCUMENT, 0UL, PointerOf(fresh));
  return ScintillaDocument(editor, old);
}

}  // namespace loomfold
