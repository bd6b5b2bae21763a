#include "platform/dir_list.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unicode/uchar.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cerrno>
#include <compare>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/syscalls.h"
#include "platform/thread_budget.h"

namespace loomfold {

namespace {

// Length of the character at s[i]: a well-formed UTF-8 sequence, or else one byte.
std::size_t UnitLength(std::string_view s, std::size_t i) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  if (p[i] < 0x80) return 1;
  auto j = static_cast<int32_t>(i);
  UChar32 c;
  U8_NEXT(p, j, static_cast<int32_t>(s.size()), c);
  return c < 0 ? 1 : static_cast<std::size_t>(j) - i;
}

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

bool UnitsEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (AsciiLower(a[k]) != AsciiLower(b[k])) return false;
  }
  return true;
}

// The matcher for any pattern, character by character, with backtracking to
// the last "*".
bool MatchCharacters(std::string_view pattern, std::string_view name) {
  std::size_t p = 0, n = 0;
  std::size_t star_p = std::string_view::npos, star_n = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star_p = ++p;
      star_n = n;
      continue;
    }
    if (p < pattern.size()) {
      const std::size_t name_len = UnitLength(name, n);
      if (pattern[p] == '?') {
        ++p;
        n += name_len;
        continue;
      }
      const std::size_t pattern_len = UnitLength(pattern, p);
      if (UnitsEqual(pattern.substr(p, pattern_len), name.substr(n, name_len))) {
        p += pattern_len;
        n += name_len;
        continue;
      }
    }
    if (star_p == std::string_view::npos) return false;
    // Let the last "*" take one more character and try again.
    star_n += UnitLength(name, star_n);
    n = star_n;
    p = star_p;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// The literal tail of a pattern made of "*" and then ASCII characters other
// than "*" and "?", like the "*.txt" of every merge; nothing for any other pattern.
std::optional<std::string_view> StarThenAsciiTail(std::string_view pattern) {
  if (pattern.empty() || pattern.front() != '*') return std::nullopt;
  const std::string_view tail = pattern.substr(std::min(pattern.find_first_not_of('*'), pattern.size()));
  for (const char c : tail) {
    if (static_cast<unsigned char>(c) >= 0x80 || c == '*' || c == '?') return std::nullopt;
  }
  return tail;
}

// Such a pattern matches exactly the names that end with its tail, ASCII case
// ignored. MatchCharacters would agree: a name byte equal to an ASCII one is
// ASCII and so one character of its own, and the tail starts on a character
// boundary of the name because an ASCII byte never continues a UTF-8 sequence.
bool EndsWithIgnoringAsciiCase(std::string_view name, std::string_view tail) {
  if (name.size() < tail.size()) return false;
  return UnitsEqual(name.substr(name.size() - tail.size()), tail);
}

// Puts the UTF-16 units of c, each upper-cased on its own with u_toupper
// (surrogates left alone), as the sort keys hold them.
template <typename Put>
void PutUpperCasedUnits(UChar32 c, const Put& put) {
  if (c < 0x80) {  // u_toupper changes no ASCII unit but a-z
    put(c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c);
  } else if (c <= 0xFFFF) {
    put(U16_IS_SURROGATE(c) ? c : u_toupper(c));
  } else {
    put(U16_LEAD(c));
    put(U16_TRAIL(c));
  }
}

// The sort key of a name: its UTF-16 units, each upper-cased on its own with
// u_toupper (surrogates left alone), an ill-formed sequence (as U8_NEXT reads
// it) counting as U+FFFD. Each unit is appended big-endian in two bytes, so
// that comparing two keys as bytes compares their units one by one. Returns
// whether the name is well-formed UTF-8.
bool AppendKey(std::string_view name, std::string& key) {
  const std::size_t start = key.size();
  key.resize(start + 2 * name.size());  // never more UTF-16 units than UTF-8 bytes
  char* out = key.data() + start;
  const auto put = [&out](UChar32 unit) {
    *out++ = static_cast<char>(unit >> 8);
    *out++ = static_cast<char>(unit & 0xFF);
  };
  bool well_formed = true;
  const auto* p = reinterpret_cast<const uint8_t*>(name.data());
  const auto length = static_cast<int32_t>(name.size());
  int32_t i = 0;
  while (i < length) {
    if (p[i] < 0x80) {  // u_toupper changes no ASCII unit but a-z
      const uint8_t c = p[i++];
      put(c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c);
      continue;
    }
    UChar32 c;
    U8_NEXT(p, i, length, c);
    if (c < 0) {
      well_formed = false;
      c = 0xFFFD;
    }
    PutUpperCasedUnits(c, put);
  }
  key.resize(static_cast<std::size_t>(out - key.data()));
  return well_formed;
}

// The key of NaturalNameLess: AppendKey's units, but each run of digits
// becomes the unit of "0", the count of its digits without leading zeros in
// two units (high half first), and those digits as the units of "0" to "9".
// Comparing two keys as bytes then compares runs by value wherever the keys
// agree so far, since keys that agree up to a point are at the same place in
// their structure there.
void AppendNaturalKey(std::string_view name, std::string& key) {
  const std::size_t start = key.size();
  // A name byte gives at most three units: a one-digit run, or one unit.
  key.resize(start + 6 * name.size());
  char* out = key.data() + start;
  const auto put = [&out](UChar32 unit) {
    *out++ = static_cast<char>(unit >> 8);
    *out++ = static_cast<char>(unit & 0xFF);
  };
  const auto* p = reinterpret_cast<const uint8_t*>(name.data());
  const auto length = static_cast<int32_t>(name.size());
  // The value of the digit at at and its bytes (an ASCII digit, or U+FF10 to
  // U+FF19 as EF BC 90 to EF BC 99); -1 for none.
  const auto digit_at = [p, length](int32_t at, int32_t& bytes) {
    if (at >= length) return -1;
    if (static_cast<unsigned>(p[at] - '0') < 10) {
      bytes = 1;
      return p[at] - '0';
    }
    if (p[at] == 0xEF && at + 2 < length && p[at + 1] == 0xBC &&
        static_cast<unsigned>(p[at + 2] - 0x90) < 10) {
      bytes = 3;
      return p[at + 2] - 0x90;
    }
    return -1;
  };
  int32_t i = 0;
  int32_t bytes = 0;
  while (i < length) {
    if (digit_at(i, bytes) < 0) {
      if (p[i] < 0x80) {
        PutUpperCasedUnits(p[i++], put);
      } else {
        UChar32 c;
        U8_NEXT(p, i, length, c);
        PutUpperCasedUnits(c < 0 ? 0xFFFD : c, put);
      }
      continue;
    }
    // A run: its leading zeros left out, then its count and its digits.
    while (digit_at(i, bytes) == 0) i += bytes;
    put('0');
    char* const count_at = out;
    out += 4;
    std::uint32_t count = 0;
    for (int digit; (digit = digit_at(i, bytes)) >= 0; i += bytes, ++count) put('0' + digit);
    char* const after = out;
    out = count_at;
    put(static_cast<UChar32>(count >> 16));
    put(static_cast<UChar32>(count & 0xFFFF));
    out = after;
  }
  key.resize(static_cast<std::size_t>(out - key.data()));
}

// A name with its key, both viewed in storage that outlives the comparison.
struct KeyedName {
  std::string_view key;
  bool well_formed;
  std::string_view name;
};

// The order of NtfsNameLess.
bool KeyedLess(const KeyedName& a, const KeyedName& b) {
  if (const int c = a.key.compare(b.key); c != 0) return c < 0;
  if (a.well_formed != b.well_formed) return a.well_formed;
  return a.name < b.name;
}

// The order of NaturalNameLess, on natural keys.
bool NaturalKeyedLess(const KeyedName& a, const KeyedName& b) {
  if (const int c = a.key.compare(b.key); c != 0) return c < 0;
  return NtfsNameLess(a.name, b.name);
}

// A key's first eight units, zero-padded, as two numbers. Where two heads
// differ they order their keys as KeyedLess does (a key that ends within its
// head has zeros where the other has units, and is a prefix of it); equal
// heads leave the decision to KeyedLess.
struct KeyHead {
  std::uint64_t high;
  std::uint64_t low;

  explicit KeyHead(std::string_view key) {
    unsigned char bytes[16] = {};
    std::memcpy(bytes, key.data(), std::min<std::size_t>(key.size(), sizeof bytes));
    high = BigEndian64(bytes);
    low = BigEndian64(bytes + 8);
  }
  friend auto operator<=>(const KeyHead&, const KeyHead&) = default;

 private:
  static std::uint64_t BigEndian64(const unsigned char* bytes) {
    std::uint64_t value = 0;
    for (int k = 0; k < 8; ++k) value = value << 8 | bytes[k];
    return value;
  }
};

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

// What a lookup found of an entry, symbolic links followed.
struct LookedUp {
  std::uint64_t file_size = 0;  // of a regular file
  bool is_directory = false;
};

LookedUp LookUp(int dir_fd, const char* name) noexcept {
  struct stat st;
  if (sys::Ops().fstatat(dir_fd, name, &st, 0) != 0) return {};
  return {S_ISREG(st.st_mode) && st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0,
          S_ISDIR(st.st_mode)};
}

// Looks up entries by name on helpers of the program's thread budget while
// the calling thread goes on reading the folder: a lookup costs about as
// much as reading the entry, so one thread doing both would take twice as
// long. Names are handed over
// in batches; a folder of no more than one batch is looked up by the
// calling thread alone, in Finish.
class Lookups {
 public:
  explicit Lookups(int dir_fd) : dir_fd_(dir_fd) {}
  ~Lookups() { StopHelpers(); }
  Lookups(const Lookups&) = delete;
  Lookups& operator=(const Lookups&) = delete;

  // Queues the next entry of the listing; the name is copied.
  void Add(std::string_view name) {
    filling_.names.append(name);
    filling_.names.push_back('\0');
    if (++filling_.count == kBatch) Seal();
  }

  // No entry comes after those added; the helpers finish the batches left.
  void Close() {
    if (filling_.count > 0) Seal();
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    ready_.notify_all();
  }

  // What was found of each entry, in the order they were added. Call after Close.
  std::vector<LookedUp> Finish() {
    {
      std::unique_lock lock(mutex_);
      TakeBatchesLocked(dir_fd_, lock);  // this thread helps with what is left
    }
    StopHelpers();
    std::vector<LookedUp> found;
    found.reserve(added_);
    for (const Batch& batch : batches_) found.insert(found.end(), batch.found.begin(), batch.found.end());
    return found;
  }

 private:
  static constexpr std::size_t kBatch = 256;
  // More helpers than this look up no faster: they share one folder.
  static constexpr std::size_t kHelpers = 4;

  struct Batch {
    std::string names;  // one after another, each ended by a NUL
    std::size_t count = 0;
    std::vector<LookedUp> found;
  };

  void Seal() {
    filling_.found.resize(filling_.count);
    added_ += filling_.count;
    {
      std::lock_guard lock(mutex_);
      batches_.push_back(std::move(filling_));
    }
    filling_ = Batch{};
    filling_.names.reserve(kBatch * 16);
    // A second batch is worth threads; the first may be all there is.
    if (batches_.size() == 2) StartHelpers();
    ready_.notify_one();
  }

  void StartHelpers() {
    try {
      helpers_ = ThreadBudget::Program().Hire(kHelpers, [this] { Help(); });
    } catch (const std::exception&) {
      // Fewer helpers only make the listing slower; Finish does the rest.
    }
  }

  void StopHelpers() noexcept {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    ready_.notify_all();
    helpers_.Join();
  }

  void Help() noexcept {
    // Every system call on a descriptor shared between threads counts a
    // reference to its open file, one cache line that all of them would
    // pass around: with the folder's own descriptor, four helpers look up
    // barely twice as fast as one. A descriptor of its own for the same
    // folder keeps each helper to itself.
    const int own_fd = sys::Ops().openat(dir_fd_, ".", O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
    const int dir_fd = own_fd >= 0 ? own_fd : dir_fd_;
    {
      std::unique_lock lock(mutex_);
      for (;;) {
        ready_.wait(lock, [this] { return next_ < batches_.size() || closed_; });
        if (next_ >= batches_.size()) break;
        TakeBatchesLocked(dir_fd, lock);
      }
    }
    if (own_fd >= 0) sys::Ops().close(own_fd);
  }

  // Looks up batches until none is waiting. A batch stays where it is in
  // the deque while more are added behind it, so it is read without the lock.
  void TakeBatchesLocked(int dir_fd, std::unique_lock<std::mutex>& lock) noexcept {
    while (next_ < batches_.size()) {
      Batch& batch = batches_[next_++];
      lock.unlock();
      const char* name = batch.names.c_str();
      for (LookedUp& found : batch.found) {
        found = LookUp(dir_fd, name);
        name += std::strlen(name) + 1;
      }
      lock.lock();
    }
  }

  const int dir_fd_;
  Batch filling_;
  std::size_t added_ = 0;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Batch> batches_;  // sealed, in order
  std::size_t next_ = 0;       // the first batch no thread has taken
  bool closed_ = false;
  ThreadBudget::Crew helpers_;
};

}  // namespace

bool WildcardMatch(std::string_view pattern, std::string_view name) {
  if (const auto tail = StarThenAsciiTail(pattern)) return EndsWithIgnoringAsciiCase(name, *tail);
  return MatchCharacters(pattern, name);
}

bool NtfsNameLess(std::string_view a, std::string_view b) {
  std::string key_a, key_b;
  const bool well_formed_a = AppendKey(a, key_a);
  const bool well_formed_b = AppendKey(b, key_b);
  return KeyedLess({key_a, well_formed_a, a}, {key_b, well_formed_b, b});
}

bool NaturalNameLess(std::string_view a, std::string_view b) {
  std::string key_a, key_b;
  AppendNaturalKey(a, key_a);
  AppendNaturalKey(b, key_b);
  return NaturalKeyedLess({key_a, true, a}, {key_b, true, b});
}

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
