// Saving the merged text.
#pragma once

#include <string>
#include <string_view>

#include "output/encode_ahead.h"
#include "platform/file_replace.h"

namespace loomfold {

class CodePageConverter;

// Writes utf8_text to path in the converter's code page, preamble first where
// it has one, through ReplaceFile (platform/file_replace.h): an old file is
// replaced only once the new content is safely on disk. The text is encoded
// piece by piece (kSavePieceBytes, output/encode_ahead.h) straight into the
// file, as the batch mode writes a merge; no whole copy of it, encoded or not,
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
