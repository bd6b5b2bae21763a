#include "widgets/scintilla_document.h"

#include <Qsci/qsciscintillabase.h>

namespace loomfold {

void ScintillaDocument::Reset() noexcept {
  if (document_ == nullptr) return;
  // Like a loader's own messages, this one touches only the document.
  editor_->SendScintilla(QsciScintillaBase::SCI_RELEASEDOCUMENT, 0UL, std::exchange(document_, nullptr));
}

}  // namespace loomfold
