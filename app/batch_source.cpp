#include "app/batch_source.h"

#include <new>
#include <string_view>

#include "app/batch_stream.h"
#include "app/cli_messages.h"
#include "platform/errors.h"

namespace loomfold {

// Why something failed, in full: a read or write error with the system's
// text for its errno ("Stream write error: No space left on device").
std::string ReasonOf(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::bad_alloc&) {
    return Tr("Out of memory", "内存不足");
  } catch (const StreamError& e) {
    const bool with_errno = e.error_code() != 0 && (dynamic_cast<const ReadError*>(&e) != nullptr ||
                                                    dynamic_cast<const WriteError*>(&e) != nullptr);
    return with_errno ? std::string(e.what()) + ": " + SystemErrorText(e.error_code()) : e.what();
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return Tr("unknown error", "未知错误");
  }
}

bool MergedFolder::WriteTo(ContentSink& sink) const {
  const std::string_view preamble = converter_.Preamble();
  if (!sink.Write(preamble)) return false;
  StreamingView view(sink, converter_, preamble.size(), progress_);
  const std::optional<MergeSummary> summary =
      RunFolderMerge(folder_, view, converter_, options_, left_out_);
  progress_.Clear();
  if (view.refused()) return false;
  if (!summary) {
    throw MergeFailed{view.failure_message(), view.failed_file(),
                      view.failure() ? ReasonOf(view.failure()) : std::string()};
  }
  summary_ = summary;
  return true;
}

}  // namespace loomfold
