// The text encoding the window keeps between runs, in the program's settings
// file: loomfold/loomfold.conf in the XDG configuration folder
// ($XDG_CONFIG_HOME, else ~/.config), key "text/encoding", one of
// "system", "utf-8", "auto", "gb18030". The merge's choices are kept there
// too (below).
#pragma once

#include <QString>

#include "merge/folder_merge.h"
#include "platform/text_encoding.h"

namespace loomfold {

// A relative $XDG_CONFIG_HOME is ignored, as the XDG rules say.
[[nodiscard]] QString SettingsFilePath();

// Why the settings file could not be read or written: the file, and the
// system's text for the reason ("Is a directory").
struct SettingsProblem {
  QString path;
  QString reason;
};

// The kept choice; the system code page when none is kept or the file holds
// a name this program does not know. A file that cannot be read (a folder in
// its place) gives the system code page too, and problem, where given, says
// why.
[[nodiscard]] TextEncodingChoice KeptTextEncodingChoice(SettingsProblem* problem = nullptr);

// Keeps choice for the next runs. False where the settings file cannot be
// written, and problem, where given, says why; the choice still holds for
// this run.
bool KeepTextEncodingChoice(TextEncodingChoice choice, SettingsProblem* problem = nullptr);

// The merge's choices, kept in the same file: keys "merge/order" ("name"
// or "natural"), "merge/subfolders" and "merge/file_names" (true or
// false). What is missing or unknown is the default, MergeOptions{}.
[[nodiscard]] MergeOptions KeptMergeOptions();
// Keeps options for the next runs, as KeepTextEncodingChoice keeps its choice.
void KeepMergeOptions(const MergeOptions& options);

}  // namespace loomfold
