// Paths as strings: the folder that holds a file, a name joined to a folder,
// a folder made absolute, and the folder chosen to work in.
#pragma once

#include <string>
#include <string_view>

namespace loomfold {

// The folder that holds the file at path: the path without its last
// component and without a trailing "/", except that the root stays "/"
// ("/opt/loomfold/loomfold" gives "/opt/loomfold", "/loomfold" gives "/"),
// and "" for a bare name.
[[nodiscard]] std::string FolderOfPath(std::string_view path);

// folder as the start of its entries' paths: folder and a "/" unless it
// already ends with one ("/data" and "/data/" give "/data/", "//" stays "//",
// "" gives "/").
[[nodiscard]] std::string FolderPrefix(std::string_view folder);

// name in folder: FolderPrefix(folder), then name; name alone when folder is
// "" (a bare name stays relative).
[[nodiscard]] std::string JoinPath(std::string_view folder, std::string_view name);

// folder as the folder chooser gives one: joined to the current folder
// unless it starts with "/", and without a trailing "/" but for the root.
// Where the current folder cannot be had (it was removed), folder stays
// relative.
[[nodiscard]] std::string AbsoluteFolder(std::string_view folder);

// The folder chosen to work in, whether from the folder dialog, a drop or the
// command line, held in one form: made absolute by AbsoluteFolder, then a
// "/" added. So "/data/notes", "/data/notes/" and "notes" in "/data" all
// give "/data/notes/" with the path "/data/notes", and the root gives "//"
// with the path "/". Empty until one is chosen.
class WorkFolder {
 public:
  WorkFolder() = default;

  // path as the user gave it; "" is the current folder. Empty where path is
  // "" and the current folder cannot be had.
  [[nodiscard]] static WorkFolder FromUser(std::string_view path);

  [[nodiscard]] bool empty() const { return with_slash_.empty(); }
  // The folder without its trailing "/" but for the root; "" when empty.
  [[nodiscard]] std::string path() const;
  // The folder and a "/": what the merge lists, the title above the view
  // shows and the folder dialog opens at; "" when empty.
  [[nodiscard]] const std::string& with_slash() const { return with_slash_; }

  friend bool operator==(const WorkFolder&, const WorkFolder&) = default;

 private:
  std::string with_slash_;
};

}  // namespace loomfold
