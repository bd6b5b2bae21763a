// The editor's document loader, as SCI_CREATELOADER hands it out: a document
// of its own, not yet shown by any editor, that takes text on any one thread
// and then becomes a document to set into an editor (SCI_SETDOCPOINTER).
// QScintilla's development package does not install the declaration, so it
// is written here from what the messages need: the three calls, in the order
// of the editor's virtual table, with no destructor among them.
#pragma once

#include <cstddef>

namespace loomfold {

class ScintillaLoader {
 public:
  // Drops the loader's reference; the document goes with the last one.
  virtual int Release() = 0;
  // Appends length bytes at the end of the document. Returns SC_STATUS_OK,
  // or SC_STATUS_BADALLOC / SC_STATUS_FAILURE, after which the document is
  // to be released unshown.
  virtual int AddData(const char* data, std::ptrdiff_t length) = 0;
  // The document, for SCI_SETDOCPOINTER; the loader's reference passes to it
  // and is dropped with SCI_RELEASEDOCUMENT once an editor holds its own.
  virtual void* ConvertToDocument() = 0;

 protected:
  ~ScintillaLoader() = default;
};

// The calls through the declaration above. The loader's dynamic type is the
// editor's own class, which this declaration mirrors but which the
// undefined-behaviour sanitizer's check of dynamic types cannot relate to it;
// that check is left out for these three calls alone.
[[gnu::no_sanitize("vptr")]] inline int ReleaseLoader(ScintillaLoader& loader) {
  return loader.Release();
}
[[gnu::no_sanitize("vptr")]] inline int AddLoaderData(ScintillaLoader& loader, const char* data,
                                                     std::ptrdiff_t length) {
  return loader.AddData(data, length);
}
[[gnu::no_sanitize("vptr")]] inline void* ConvertLoaderToDocument(ScintillaLoader& loader) {
  return loader.ConvertToDocument();
}

}  // namespace loomfold
