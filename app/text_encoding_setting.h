// The text encoding the window keeps between runs, in the program's settings
// file: loomfold/loomfold.conf in the XDG configuration folder
// ($XDG_CONFIG_HOME, else ~/.config), key "text/encoding", one of
// "system", "utf-8", "auto". Nothing else is kept there.
#pragma once

#include <QString>

#include "merge/batch_merge.h"
#include "platform/text_encoding.h"

namespace loomfold {

[[nodiscard]] QString SettingsFilePath();

// The kept choice; the system code page when none is kept or the file holds
// a name this program does not know.
[[nodiscard]] TextEncodingChoice KeptTextEncodingChoice();

// Keeps choice for the next runs. A settings file that cannot be written
// only means that the choice is not kept.
void KeepTextEncodingChoice(TextEncodingChoice choice);

// The merge's choices, kept in the same file: keys "merge/order" ("name"
// or "natural"), "merge/subfolders" and "merge/file_names" (true or
// false). What is missing or unknown is the default, MergeOptions{}.
[[nodiscard]] MergeOptions KeptMergeOptions();
// Keeps options for the next runs, as KeepTextEncodingChoice keeps its choice.
void KeepMergeOptions(const MergeOptions& options);

}  // namespace loomfold
