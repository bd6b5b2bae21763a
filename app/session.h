// What the program holds while it runs; it lives as long as the main window.
#pragma once

#include <string>

namespace loomfold {

struct Session {
  // The folder chosen by the user, ending in "/" ("//" for the root); empty
  // until one is chosen or when the chosen folder has gone. Written by the
  // folder chooser, read by the merge.
  std::string work_folder;
};

}  // namespace loomfold
