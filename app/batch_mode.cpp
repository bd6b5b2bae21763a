#include "app/batch_mode.h"

#include <unistd.h>

#include <string>
#include <utility>

#include "app/batch_output.h"
#include "app/batch_progress.h"
#include "app/batch_source.h"
#include "app/cli_messages.h"
#include "app/command_line.h"
#include "app/merge_status.h"
#include "app/text_encoding_setting.h"
#include "output/streamed_merge.h"
#include "output/text_output.h"
#include "platform/errors.h"
#include "platform/folder_exists.h"
#include "platform/paths.h"
#include "platform/text_encoding.h"

namespace loomfold {
namespace {

// Why standard output could not take a merge that a file could.
std::string CannotTakeBack() {
  return Tr("a large file turned out not to be UTF-8 after part of it was written, and a pipe "
            "cannot take that part back; write to a file with --output FILE instead",
            "一个大文件在写出一部分之后才发现不是 UTF-8，而管道无法收回已写出的部分；"
            "请改用 --output 文件 写入文件");
}

// The output is one of the files to merge; that file follows.
std::string OutputIsAnInput() {
  return Tr("the output is one of the files to merge", "输出文件就是要合并的文件之一");
}

// The kept text encoding could not be read; the run goes on without it. The
// settings file and the reason follow.
std::string KeptEncodingUnread() {
  return Tr("the kept text encoding cannot be read, the system's code page is used",
            "无法读取保存的文本编码选择，改用系统代码页");
}

}  // namespace

int RunMergeToFile(const std::string& folder, const std::string& output,
                   const CodePageConverter& converter, const BatchStreams& streams,
                   const MergeOptions& options) {
  if (!FolderExists(folder)) {
    Print(streams.messages, "loomfold: " + std::string(kMergeFailureMessage) + "\n");
    Print(streams.messages, "loomfold: " + DisplayPath(folder) + Tr(": no such folder\n", "：文件夹不存在\n"));
    return 1;
  }
  const std::string merged = WorkFolder::FromUser(folder).with_slash();
  const std::string shown = output == "-" ? Tr("standard output", "标准输出") : DisplayPath(output);
  ProgressLine progress(streams.messages, streams.progress_line);
  try {
    OutputCheck check = CheckOutput(merged, output, streams.output_fd, options);
    if (!check.input.empty()) {
      Print(streams.messages, "loomfold: " + shown + ": " + OutputIsAnInput() + " (" +
                                  DisplayPath(check.input) + ")\n");
      return 1;
    }
    MergedFolder content(merged, converter, options, std::move(check.left_out),
                         [&progress](std::size_t done, std::size_t total) { progress.Show(done, total); });
    const OutputTarget target =
        output == "-" ? OutputTarget{.path = {}, .fd = streams.output_fd} : OutputTarget{.path = output};
    WriteOutcome outcome;
    {
      // The progress line goes before any message, on every way out.
      const struct ClearAfter {
        ProgressLine& line;
        ~ClearAfter() { line.Clear(); }
      } clear{progress};
      outcome = WriteOut(target, content);
    }
    if (outcome == WriteOutcome::kCannotTakeBack) {
      Print(streams.messages, "loomfold: " + shown + ": " + CannotTakeBack() + "\n");
      return 1;
    }
    const MergeSummary summary = content.summary().value_or(MergeSummary{});
    Print(streams.messages, FilesReadText(summary.files_read).toStdString() + "\n");
    Print(streams.messages, LineCountText(summary.lines).toStdString() + "\n");
    return 0;
  } catch (const FolderMergeFailed& failed) {
    Print(streams.messages, "loomfold: " + std::string(kMergeFailureMessage) + "\n");
    const std::string reason = failed.failure ? ReasonOf(failed.failure) : std::string();
    if (!failed.file.empty()) {
      Print(streams.messages, "loomfold: " + DisplayPath(failed.file) + ": " + reason + "\n");
    } else if (!reason.empty()) {
      Print(streams.messages, "loomfold: " + reason + "\n");
    }
    return 1;
  } catch (...) {
    Print(streams.messages, "loomfold: " + shown + ": " + ReasonOf(std::current_exception()) + "\n");
    return 1;
  }
}

int RunWithoutWindow(const CommandLine& command_line) {
  switch (command_line.action) {
    case CommandLine::Action::kHelp:
      Print(stdout, HelpText());
      return 0;
    case CommandLine::Action::kVersion:
      Print(stdout, VersionText());
      return 0;
    case CommandLine::Action::kUsageError:
      Print(stderr, "loomfold: " + command_line.error + "\n" + UsageText());
      return 2;
    case CommandLine::Action::kBatchMerge: {
      TextEncodingChoice choice = TextEncodingChoice::kSystemCodePage;
      if (command_line.encoding) {
        choice = *command_line.encoding;
      } else {
        SettingsProblem problem;
        choice = KeptTextEncodingChoice(&problem);
        if (!problem.reason.isEmpty()) {
          Print(stderr, "loomfold: " + KeptEncodingUnread() + ": " +
                            problem.path.toStdString() + ": " + problem.reason.toStdString() + "\n");
        }
      }
      BatchStreams streams;
      streams.progress_line = ::isatty(STDERR_FILENO) == 1;
      return RunMergeToFile(command_line.folder, command_line.output, ConverterForChoice(choice),
                            streams, MergeOptionsOf(command_line, KeptMergeOptions()));
    }
    case CommandLine::Action::kWindow:
      break;
  }
  return 0;
}

}  // namespace loomfold
