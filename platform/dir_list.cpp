#include "platform/dir_list.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/internal/dir_lookups.h"
#include "platform/internal/name_keys.h"
#include "platform/internal/syscalls.h"

namespace loomfold {

namespace {

using name_keys::AppendKey;
using name_keys::AppendNaturalKey;
using name_keys::KeyedLess;
using name_keys::KeyedName;
using name_keys::KeyHead;
using name_keys::NaturalKeyedLess;

struct DirCloser {
  void operator()(DIR* dir) const noexcept { sys::Ops().closedir(dir); }
};

// Whether the entry itself is a symbolic link; asks only where the folder
// does not say what its entries are.
bool IsLink(int dir_fd, const dirent& entry) {
  if (entry.d_type != DT_UNKNOWN) return entry.d_type == DT_LNK;
  struct stat st;
  return sys::Ops().fstatat(dir_fd, entry.d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISLNK(st.st_mode);
}

bool IsDirectory(int dir_fd, const dirent& entry) {
  switch (entry.d_type) {
    case DT_DIR:
      return true;
    case DT_LNK:
    case DT_UNKNOWN:
      break;
    default:
      return false;
  }
  // Follows a symbolic link; a broken one is no directory.
  struct stat st;
  return sys::Ops().fstatat(dir_fd, entry.d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// Each matching name and its key lie side by side in one arena rather than
// in strings of their own. What is sorted is a small record per entry whose
// key head decides most comparisons without a look into the arena.
struct FolderListing::Data {
  struct Listed {
    KeyHead head;
    std::size_t offset;  // of the key; the name follows it
    std::uint32_t key_size;
    std::uint32_t name_size;
    std::uint32_t index;  // in the order the folder gave them
    bool well_formed;
    bool is_directory;
    bool is_link;
  };
  NameOrder order = NameOrder::kName;
  int error = 0;
  std::vector<Listed> listed;    // in the folder's order until sorted
  std::string arena;
  std::vector<LookedUp> found;   // with the lookups: by index

  KeyedName Keyed(const Listed& r) const noexcept {
    const char* key = arena.data() + r.offset;
    return KeyedName{{key, r.key_size}, r.well_formed, {key + r.key_size, r.name_size}};
  }
  // What the entry is comes from its lookup, where there is one.
  ListedEntry Entry(const Listed& r) const noexcept {
    const std::string_view name = Keyed(r).name;
    if (found.empty()) return {name, r.is_directory, 0, r.is_link};
    const LookedUp& looked_up = found[r.index];
    return {name, looked_up.is_directory, looked_up.file_size, r.is_link};
  }
  bool Less(const Listed& x, const Listed& y) const noexcept {
    if (x.head != y.head) return x.head < y.head;
    return order == NameOrder::kNatural ? NaturalKeyedLess(Keyed(x), Keyed(y))
                                        : KeyedLess(Keyed(x), Keyed(y));
  }
};

FolderListing::FolderListing(const std::string& folder, std::string_view mask,
                             const ListOptions& options)
    : data_(std::make_unique<Data>()) {
  errno = 0;
  std::unique_ptr<DIR, DirCloser> dir(sys::Ops().opendir(folder.c_str()));
  if (!dir) {
    data_->error = errno != 0 ? errno : EIO;
    return;
  }
  const int dir_fd = dirfd(dir.get());
  data_->order = options.order;
  const bool natural = options.order == NameOrder::kNatural;
  std::vector<Data::Listed>& listed = data_->listed;
  std::string& arena = data_->arena;
  // Growing by doubling would copy everything and touch twice the memory,
  // each new page a fault, so start from a guess: ext4 counts at least a
  // dozen bytes of folder size per entry, and more than the entry's name.
  // Pages reserved but never written cost nothing; past the guess (other
  // file systems, a folder grown since) the vectors grow as usual.
  struct stat folder_stat;
  const std::size_t folder_size =
      sys::Ops().fstat(dir_fd, &folder_stat) == 0 && folder_stat.st_size > 0
          ? std::min<std::size_t>(static_cast<std::size_t>(folder_stat.st_size), std::size_t{4} << 20)
          : 0;
  listed.reserve(std::max<std::size_t>(folder_size / 12, 64));
  arena.reserve(std::max<std::size_t>(folder_size * 3, 4096));  // key and name: three bytes a name byte

  std::optional<Lookups> lookups;
  if (options.file_sizes) lookups.emplace(dir_fd);
  while (const dirent* entry = sys::Ops().readdir(dir.get())) {
    const std::string_view name(entry->d_name);
    if (!WildcardMatch(mask, name)) continue;
    const std::size_t offset = arena.size();
    bool well_formed = true;
    if (natural) {
      AppendNaturalKey(name, arena);
    } else {
      well_formed = AppendKey(name, arena);
    }
    const std::string_view key = std::string_view(arena).substr(offset);
    // With the lookups, what an entry is comes from them.
    const bool is_directory = lookups ? false : IsDirectory(dir_fd, *entry);
    listed.push_back({KeyHead(key), offset, static_cast<std::uint32_t>(key.size()),
                      static_cast<std::uint32_t>(name.size()),
                      static_cast<std::uint32_t>(listed.size()), well_formed, is_directory,
                      IsLink(dir_fd, *entry)});
    arena.append(name);
    if (lookups) lookups->Add(name);
  }
  if (lookups) {
    lookups->Close();
    data_->found = lookups->Finish();
  }
}

FolderListing::FolderListing() noexcept = default;
FolderListing::~FolderListing() = default;
FolderListing::FolderListing(FolderListing&&) noexcept = default;
FolderListing& FolderListing::operator=(FolderListing&&) noexcept = default;

int FolderListing::error() const noexcept { return data_ ? data_->error : 0; }

std::size_t FolderListing::size() const noexcept { return data_ ? data_->listed.size() : 0; }

ListedEntry FolderListing::operator[](std::size_t index) const noexcept {
  return data_->Entry(data_->listed[index]);
}

std::vector<DirEntry> FolderListing::TakeSorted() {
  std::vector<DirEntry> sorted;
  if (!data_) return sorted;
  const std::unique_ptr<Data> data = std::move(data_);
  std::vector<Data::Listed>& listed = data->listed;
  std::sort(listed.begin(), listed.end(),
            [&data](const Data::Listed& x, const Data::Listed& y) { return data->Less(x, y); });

  sorted.reserve(listed.size());
  // The names lie in the arena in the order of the listing, not this one:
  // fetch a few ahead.
  constexpr std::size_t kAhead = 8;
  for (std::size_t i = 0; i < listed.size(); ++i) {
    if (i + kAhead < listed.size()) {
      const Data::Listed& later = listed[i + kAhead];
      __builtin_prefetch(data->arena.data() + later.offset + later.key_size);
    }
    const ListedEntry entry = data->Entry(listed[i]);
    sorted.push_back({std::string(entry.name), entry.is_directory, entry.file_size, entry.is_link});
  }
  return sorted;
}

std::vector<DirEntry> ListDirectory(const std::string& folder, std::string_view mask,
                                    const ListOptions& options) {
  return FolderListing(folder, mask, options).TakeSorted();
}

}  // namespace loomfold
