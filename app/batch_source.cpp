#include "app/batch_source.h"

#include <new>
#include <string_view>

#include "app/cli_messages.h"
#include "app/merge_status.h"
#include "output/streamed_merge.h"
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
  StreamedMerge streamed(sink, converter_, preamble.size(),
                         [this](std::size_t done, std::size_t total) { progress_.Show(done, total); });
  const std::optional<MergeSummary> summary =
      RunBatchMerge(folder_, streamed, converter_, options_, left_out_);
  progress_.Clear();
  if (streamed.refused()) return false;
  if (!summary) {
    throw MergeFailed{std::string(kMergeFailureMessage), streamed.failed_file(),
                      streamed.failure() ? ReasonOf(streamed.failure()) : std::string()};
  }
  summary_ = summary;
  return true;
}

}  // namespace loomfold
