// The command line's part in starting the window.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "app/cli_messages.h"
#include "app/command_line.h"
#include "app/main_window.h"
#include "platform/errors.h"
#include "platform/folder_exists.h"

namespace loomfold {
namespace {

// As the chooser gives a folder: absolute, without a trailing "/" but for
// the root.
std::string AbsoluteFolder(std::string path) {
  if (!path.starts_with('/')) {
    std::vector<char> cwd(4096);
    while (::getcwd(cwd.data(), cwd.size()) == nullptr) {
      if (errno != ERANGE) return path;
      cwd.resize(cwd.size() * 2);
    }
    path = std::string(cwd.data()) + "/" + path;
  }
  while (path.size() > 1 && path.ends_with('/')) path.pop_back();
  return path;
}

}  // namespace

void ApplyCommandLine(MainWindow& window, const CommandLine& command_line) {
  if (command_line.encoding) window.SetTextEncoding(*command_line.encoding, /*keep=*/false);
  if (command_line.folder.empty()) return;
  if (!FolderExists(command_line.folder)) {
    const std::string folder = DisplayPath(command_line.folder);
    const std::string message = "loomfold: " + Tr("\"" + folder + "\" is not a folder; starting without one\n",
                                                  "“" + folder + "”不是文件夹；窗口启动时不选文件夹\n");
    std::fwrite(message.data(), 1, message.size(), stderr);
    std::fflush(stderr);
    return;
  }
  window.UseWorkFolder(AbsoluteFolder(command_line.folder));
}

}  // namespace loomfold
