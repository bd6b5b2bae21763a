// Merges the folder it runs from (an empty work folder) and prints what the
// window would show: the folder, the run's counts and the merged text.
#include <iostream>

#include "merge/folder_merge.h"
#include "platform/codepage.h"
#include "tests/merge/fake_sink.h"

int main() {
  loomfold::testing::FakeSink view;
  const auto summary = loomfold::RunFolderMerge("", view, loomfold::CodePageConverter::For(1252));
  std::cout << loomfold::ExecutableFolder() << '\n'
            << (summary ? summary->files_read : 0) << '\n'
            << (summary ? summary->lines : 0) << '\n'
            << view.failures << '\n'
            << view.text;
  return 0;
}
