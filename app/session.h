// What the program holds while it runs; it lives as long as the main window.
#pragma once

#include <string>

#include "merge/folder_merge.h"
#include "platform/paths.h"
#include "platform/text_encoding.h"

namespace loomfold {

struct Session {
  // The folder chosen by the user; empty until one is chosen or when the
  // chosen folder has gone. Written by the folder chooser, a drop and the
  // command line, read by the merge.
  WorkFolder work_folder;
  // How the next merge reads files without a mark and the next save writes.
  TextEncodingChoice text_encoding = TextEncodingChoice::kSystemCodePage;
  // The order, subfolders and file names of the next merge.
  MergeOptions merge;
};

}  // namespace loomfold
