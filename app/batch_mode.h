// The batch mode (--merge FOLDER --output FILE): a merge and a save without a
// window, for scripts.
#pragma once

#include <cstdio>
#include <string>

#include "merge/folder_merge.h"

namespace loomfold {

class CodePageConverter;
struct CommandLine;

// Where the batch mode writes: standard output ("-") and the stream for its
// messages, with a progress line there when it is a terminal.
struct BatchStreams {
  int output_fd = 1;
  std::FILE* messages = stderr;
  bool progress_line = false;
};

// Merges folder's "*.txt" files as 批量合并 does and writes the text as
// 保存内容 would, encoded with converter: the same bytes. Pieces are encoded
// and written as the merge makes them, so that the text is never held whole.
// output is replaced only once the new text is complete (ReplaceFile);
// "-" writes to streams.output_fd. On success the two status texts go to
// streams.messages, one a line, and the result is 0. On a failure of the
// merge the merge's message goes there, then the file and the reason; a
// failure of the output gives the save's message; a folder that is not
// there is refused before anything is written. Then the result is 1 and
// output is left as it was.
// options: the order, subfolders and file names, as the window's.
int RunMergeToFile(const std::string& folder, const std::string& output,
                   const CodePageConverter& converter, const BatchStreams& streams,
                   const MergeOptions& options = {});

// Everything but the window: --help, --version, a command-line error, the
// batch mode. Returns the exit status.
int RunWithoutWindow(const CommandLine& command_line);

}  // namespace loomfold
