// Saving the merged text.
#pragma once

#include <string>
#include <string_view>

namespace loomfold {

class CodePageConverter;

// Writes utf8_text to path in the converter's code page, preamble first where
// it has one, through ReplaceFile (platform/file_replace.h): an old file is
// replaced only once the new content is safely on disk. Throws
// FileCreateError when the file cannot be created (a read-only file among
// others), WriteError ("Stream write error") when the bytes cannot all be
// written; in both cases an existing file keeps its old content.
void SaveToFile(const std::string& path, std::string_view utf8_text,
                const CodePageConverter& converter);

}  // namespace loomfold
