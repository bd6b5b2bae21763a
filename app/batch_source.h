// Why a batch run failed, in the words the batch mode prints.
#pragma once

#include <exception>
#include <string>

namespace loomfold {

// Why something failed, in full: a read or write error with the system's
// text for its errno ("Stream write error: No space left on device").
std::string ReasonOf(const std::exception_ptr& failure);

}  // namespace loomfold
