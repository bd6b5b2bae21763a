#include "shell/save_command.h"

#include "platform/codepage.h"
#include "platform/file_replace.h"

namespace loomfold {

void SaveToFile(const std::string& path, std::string_view utf8_text,
                const CodePageConverter& converter) {
  std::string bytes(converter.Preamble());
  converter.Encode(utf8_text, bytes);
  ReplaceFile(path, BufferSource(bytes));
}

}  // namespace loomfold
