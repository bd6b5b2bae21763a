// The program's command line, read before any window or display is needed.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "merge/folder_merge.h"
#include "platform/text_encoding.h"

namespace loomfold {

struct CommandLine {
  enum class Action {
    kWindow,      // the main window, with folder chosen when one is given
    kHelp,        // --help: HelpText() on stdout, exit 0
    kVersion,     // --version: VersionText() on stdout, exit 0
    kBatchMerge,  // --merge FOLDER --output FILE, without a window
    kUsageError,  // error and UsageText() on stderr, exit 2
  };
  Action action = Action::kWindow;
  // --encoding: wins over the kept choice for this run.
  std::optional<TextEncodingChoice> encoding;
  // --order, --recursive / --no-recursive, --file-names / --no-file-names:
  // each wins over the kept choice for this run.
  std::optional<NameOrder> order;
  std::optional<bool> subfolders;
  std::optional<bool> file_names;
  // The window's FOLDER argument, or the folder of --merge.
  std::string folder;
  // --output: the file --merge writes, "-" for standard output.
  std::string output;
  // For kUsageError: what was wrong, one line.
  std::string error;
};

// Reads args (the program name first, as main gets them). Qt's own options
// (-platform NAME, -style=NAME, --reverse, ...) are passed over, with their
// values, for QApplication to take; "--" ends the options.
[[nodiscard]] CommandLine ParseCommandLine(const std::vector<std::string>& args);
[[nodiscard]] CommandLine ParseCommandLine(int argc, char** argv);

// The merge's choices for this run: kept, with what the command line gives instead.
[[nodiscard]] MergeOptions MergeOptionsOf(const CommandLine& command_line, MergeOptions kept);

// What --help prints: usage, every option, the exit codes.
[[nodiscard]] std::string HelpText();
// What --version prints: "loomfold 1.0.20130402" and a line ending.
[[nodiscard]] std::string VersionText();
// The short usage printed after a command-line error.
[[nodiscard]] std::string UsageText();

}  // namespace loomfold

namespace loomfold {

class MainWindow;

// What the command line asks of the window before it is shown: FOLDER
// chosen (a folder that FolderExists refuses is reported on stderr and left
// out), the --encoding choice and the merge's choices in force for this
// run without being kept.
void ApplyCommandLine(MainWindow& window, const CommandLine& command_line);

}  // namespace loomfold
