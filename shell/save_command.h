// Saving the merged text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/file_replace.h"

namespace loomfold {

class CodePageConverter;

// How much of the text a save encodes and writes at a time, in bytes of
// UTF-8: what the save holds beyond the text itself is a few such pieces in
// the code page, encoded ahead of the writer by helpers of the program's
// thread budget (platform/thread_budget.h).
inline constexpr std::size_t kSavePieceBytes = std::size_t{1} << 20;

// Writes utf8_text to path in the converter's code page, preamble first where
// it has one, through ReplaceFile (platform/file_replace.h): an old file is
// replaced only once the new content is safely on disk. The text is encoded
// piece by piece straight into the file; no whole copy of it, encoded or not,
// is made. Throws FileCreateError when the file cannot be created (a
// read-only file among others), WriteError ("Stream write error") when the
// bytes cannot all be written, std::bad_alloc when a piece finds no memory;
// in each case an existing file keeps its old content and no temporary file
// is left.
//
// progress, where given, hears after every piece how many bytes of
// utf8_text are done out of all (ReplaceFile tells how a rewrite in place
// counts), on the calling thread. It may stop the save by throwing
// Cancelled (platform/errors.h): the encoders stop, the exception passes
// out of SaveToFile, and ReplaceFile leaves the old file and no temporary
// file, as for any error.
void SaveToFile(const std::string& path, std::string_view utf8_text,
                const CodePageConverter& converter, const ProgressCallback& progress = {});

}  // namespace loomfold
