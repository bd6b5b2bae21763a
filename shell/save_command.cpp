#include "shell/save_command.h"

#include "output/text_output.h"

namespace loomfold {

void SaveToFile(const std::string& path, std::string_view utf8_text,
                const CodePageConverter& converter, const ProgressCallback& progress) {
  (void)WriteOut({.path = path}, EncodedText(utf8_text, converter), progress);
}

}  // namespace loomfold
