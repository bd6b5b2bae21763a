// The command line's part in starting the window.
#include <cstdio>
#include <string>

#include "app/cli_messages.h"
#include "app/command_line.h"
#include "app/main_window.h"
#include "app/session.h"
#include "platform/errors.h"
#include "platform/folder_exists.h"
#include "platform/paths.h"

namespace loomfold {

void ApplyCommandLine(MainWindow& window, const CommandLine& command_line) {
  if (command_line.encoding) window.SetTextEncoding(*command_line.encoding, /*keep=*/false);
  window.SetMergeOptions(MergeOptionsOf(command_line, window.CurrentSession().merge),
                         /*keep=*/false);
  if (command_line.folder.empty()) return;
  if (!FolderExists(command_line.folder)) {
    const std::string folder = DisplayPath(command_line.folder);
    const std::string message = "loomfold: " + Tr("\"" + folder + "\" is not a folder; starting without one\n",
                                                  "“" + folder + "”不是文件夹；窗口启动时不选文件夹\n");
    std::fwrite(message.data(), 1, message.size(), stderr);
    std::fflush(stderr);
    return;
  }
  window.UseWorkFolder(WorkFolder::FromUser(command_line.folder));
}

}  // namespace loomfold
