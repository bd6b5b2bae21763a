#include "app/batch_source.h"

#include <new>

#include "app/cli_messages.h"
#include "platform/errors.h"

namespace loomfold {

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

}  // namespace loomfold
