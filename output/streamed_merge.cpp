#include "output/streamed_merge.h"

#include "platform/codepage.h"

namespace loomfold {

bool MergedFolder::WriteTo(ContentSink& sink) const {
  const std::string_view preamble = converter_.Preamble();
  if (!sink.Write(preamble)) return false;
  StreamedMerge streamed(sink, converter_, preamble.size(), progress_);
  const std::optional<MergeSummary> summary =
      RunFolderMerge(folder_, streamed, converter_, options_, left_out_);
  if (streamed.refused()) return false;
  if (!summary) throw FolderMergeFailed{streamed.failed_file(), streamed.failure()};
  summary_ = summary;
  return true;
}

}  // namespace loomfold
