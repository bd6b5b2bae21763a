// Directory listing with case-insensitive wildcards (WildcardMatch), in the
// order users of this tool expect (NtfsNameLess or NaturalNameLess).
#pragma once

#include "platform/name_order.h"
#include "platform/wildcard.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace loomfold {

struct DirEntry {
  std::string name;   // the entry's name as the file system holds it (any bytes but '/' and NUL)
  bool is_directory;  // true for a folder or a symbolic link that leads to one
  // Only with ListOptions::file_sizes: the size of a regular file, or of
  // the one a symbolic link leads to; 0 for anything else, or for an entry
  // that could not be looked up.
  std::uint64_t file_size = 0;
  // The entry itself is a symbolic link, whatever it leads to.
  bool is_link = false;
};

struct ListOptions {
  // Look up the size of every listed entry as well. The lookups run on a
  // few threads of their own while the folder is still being read, so that
  // they cost little more than the listing alone.
  bool file_sizes = false;
  NameOrder order = NameOrder::kName;
};

// An entry as FolderListing holds it; the name lives as long as the listing.
struct ListedEntry {
  std::string_view name;
  bool is_directory;
  std::uint64_t file_size;  // as in DirEntry
  bool is_link = false;     // as in DirEntry
};

// ListDirectory in two steps, for a caller with other work to do while a
// large folder's entries are sorted. The constructor reads the folder and,
// with ListOptions::file_sizes, looks up every entry; TakeSorted then gives
// what ListDirectory would, and may run on another thread while nothing
// else uses the listing. A folder that cannot be read lists nothing; nothing
// is thrown but std::bad_alloc.
class FolderListing {
 public:
  FolderListing(const std::string& folder, std::string_view mask, const ListOptions& options = {});
  FolderListing() noexcept;  // lists nothing
  ~FolderListing();
  FolderListing(FolderListing&&) noexcept;
  FolderListing& operator=(FolderListing&&) noexcept;

  // Why the folder could not be read (the errno of opening it), or 0.
  [[nodiscard]] int error() const noexcept;

  // The entries in the order the folder gave them.
  [[nodiscard]] std::size_t size() const noexcept;
  [[nodiscard]] ListedEntry operator[](std::size_t index) const noexcept;

  // The entries sorted by the options' order; the listing is empty afterwards.
  [[nodiscard]] std::vector<DirEntry> TakeSorted();

 private:
  struct Data;
  std::unique_ptr<Data> data_;
};

// The entries of folder whose names match mask, sorted by NtfsNameLess (or
// NaturalNameLess, as the options say).
// "." and ".." are included when the mask matches them. A folder that does not
// exist or cannot be read gives an empty list; nothing is thrown but
// std::bad_alloc.
[[nodiscard]] std::vector<DirEntry> ListDirectory(const std::string& folder,
                                                  std::string_view mask,
                                                  const ListOptions& options = {});

}  // namespace loomfold
