#include "widgets/text_search.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <cstring>
#include <string>
#include <vector>

namespace loomfold {

namespace {

// Bytes between two progress reports (and cancellation checks).
constexpr std::uint64_t kStride = std::uint64_t{8} << 20;

// Every match of the text, in order, handed to take (position, length).
class MatchSink {
 public:
  MatchSink(const SearchRequest& request) : request_(request) {}

  void Take(std::uint64_t position, std::uint64_t length) {
    ++total_;
    if (request_.forward) {
      if (!first_) first_ = TextMatch{position, length, total_};
      if (!after_ && position >= request_.from) after_ = TextMatch{position, length, total_};
    } else {
      last_ = TextMatch{position, length, total_};
      if (position < request_.from) before_ = last_;
    }
  }

  // Takes in the matches of the text right after this sink's, found by a
  // sink of their own.
  void Append(const MatchSink& later) {
    const auto shifted = [this](const std::optional<TextMatch>& match) {
      std::optional<TextMatch> moved = match;
      if (moved) moved->ordinal += total_;
      return moved;
    };
    if (!first_) first_ = shifted(later.first_);
    if (!after_) after_ = shifted(later.after_);
    if (later.last_) last_ = shifted(later.last_);
    if (later.before_) before_ = shifted(later.before_);
    total_ += later.total_;
  }

  [[nodiscard]] SearchOutcome Outcome() const {
    SearchOutcome outcome;
    outcome.total = total_;
    if (request_.forward) {
      outcome.match = after_ ? after_ : first_;
      outcome.wrapped = !after_ && first_;
    } else {
      outcome.match = before_ ? before_ : last_;
      outcome.wrapped = !before_ && last_;
    }
    return outcome;
  }

 private:
  const SearchRequest& request_;
  std::uint64_t total_ = 0;
  std::optional<TextMatch> first_, after_, last_, before_;
};

// The bytes [position, position + length) of the text copied out, across
// the split if need be.
void CopyOut(const SplitText& text, std::uint64_t position, std::size_t length, std::string& out) {
  out.resize(length);
  std::size_t done = 0;
  if (position < text.before.size()) {
    const std::size_t n = std::min<std::uint64_t>(length, text.before.size() - position);
    std::memcpy(out.data(), text.before.data() + position, n);
    done = n;
    position += n;
  }
  if (done < length) {
    std::memcpy(out.data() + done, text.after.data() + (position - text.before.size()), length - done);
  }
}

// Exact bytes: memmem where the text lies, and a small window around the
// split for matches across it.
void ExactMatches(const SplitText& text, std::string_view needle, MatchSink& sink,
                  const SearchProgress& progress) {
  const std::uint64_t size = text.size();
  std::uint64_t next = 0;  // where the next match may start
  std::string window;
  std::uint64_t reported = 0;
  const std::uint64_t n = needle.size();
  // Matches in data[0, length), at text positions from base on, that start
  // before stop_starts and no earlier than next.
  const auto scan = [&](const char* data, std::uint64_t base, std::uint64_t length,
                        std::uint64_t stop_starts) {
    std::uint64_t from = std::max(next, base) - base;
    while (from + n <= length) {
      // In strides, so that progress is told and a stop is heard.
      if (progress && base + from >= reported + kStride) {
        reported = base + from;
        progress(reported, size);
      }
      const std::uint64_t chunk_end = std::min(length, from + kStride + n - 1);
      const void* hit = memmem(data + from, chunk_end - from, needle.data(), n);
      if (hit == nullptr) {
        if (chunk_end == length) return;
        from = chunk_end - (n - 1);
        continue;
      }
      const std::uint64_t at = base + static_cast<std::uint64_t>(static_cast<const char*>(hit) - data);
      if (at >= stop_starts) return;
      sink.Take(at, n);
      next = at + n;
      from = next - base;
    }
  };
  const std::uint64_t split = text.before.size();
  // Before the split: matches wholly in it.
  scan(text.before.data(), 0, split, split);
  // Across the split: starting in its last needle-1 bytes.
  if (needle.size() > 1 && split > 0 && !text.after.empty()) {
    const std::uint64_t from = split - std::min<std::uint64_t>(split, needle.size() - 1);
    const std::uint64_t to = std::min<std::uint64_t>(size, split + needle.size() - 1);
    CopyOut(text, from, static_cast<std::size_t>(to - from), window);
    next = std::max(next, from);
    scan(window.data(), from, window.size(), split);
  }
  next = std::max(next, split);
  scan(text.after.data(), split, text.after.size(), size);
}

// The simple case folding of UTF-8 bytes, one code point at a time; the
// place in the input of each output byte is kept only where the lengths
// part (a few characters fold to a shorter one), as (output, input) pairs.
class Folder {
 public:
  // Folds in[0, n), which ends on a character boundary (an ill-formed
  // sequence passes byte by byte, unchanged).
  void Fold(const char* in, std::size_t n, std::string& out) {
    // A character folds to at most half as many bytes again (Ⱥ, 2 bytes, to ⱥ, 3).
    out.resize(n + n / 2 + 4);
    char* const base = out.data();
    char* o = base;
    shifts_.clear();
    const auto* u = reinterpret_cast<const unsigned char*>(in);
    std::size_t i = 0;
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    while (i < n) {
      // Eight ASCII bytes at once: 'A' to 'Z' get 0x20 more.
      if (i + 8 <= n) {
        std::uint64_t word = 0;
        std::memcpy(&word, u + i, 8);
        if ((word & (kOnes * 0x80)) == 0) {
          const std::uint64_t at_least_a = word + kOnes * (0x80 - 'A');
          const std::uint64_t above_z = word + kOnes * (0x7F - 'Z');
          word |= ((at_least_a & ~above_z) & (kOnes * 0x80)) >> 2;
          std::memcpy(o, &word, 8);
          o += 8;
          i += 8;
          continue;
        }
      }
      const unsigned char byte = u[i];
      if (byte < 0x80) {
        *o++ = static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte + 32 : byte);
        ++i;
        continue;
      }
      // Latin-1's letters: À to Þ (but ×) fold 0x20 up; the rest stay.
      if (byte == 0xC3 && i + 1 < n && (u[i + 1] & 0xC0) == 0x80) {
        const unsigned char next = u[i + 1];
        o[0] = static_cast<char>(byte);
        o[1] = static_cast<char>(next >= 0x80 && next <= 0x9E && next != 0x97 ? next + 0x20 : next);
        o += 2;
        i += 2;
        continue;
      }
      // U+1F000 to U+1FFFF (emoji, symbols) have no case.
      if (byte == 0xF0 && i + 3 < n && u[i + 1] == 0x9F && (u[i + 2] & 0xC0) == 0x80 &&
          (u[i + 3] & 0xC0) == 0x80) {
        std::memcpy(o, u + i, 4);
        o += 4;
        i += 4;
        continue;
      }
      // CJK, kana and their punctuation (U+3000 to U+9FFF) have no case.
      if (byte >= 0xE3 && byte <= 0xE9 && i + 2 < n) {
        o[0] = static_cast<char>(byte);
        o[1] = static_cast<char>(u[i + 1]);
        o[2] = static_cast<char>(u[i + 2]);
        o += 3;
        i += 3;
        continue;
      }
      const std::size_t start = i;
      UChar32 c = 0;
      U8_NEXT(u, i, n, c);
      if (c < 0) {
        std::memcpy(o, in + start, i - start);
        o += i - start;
        continue;
      }
      const UChar32 folded = c < 0x80 ? c : u_foldCase(c, U_FOLD_CASE_DEFAULT);
      const std::size_t length_in = i - start;
      std::size_t length_out = 0;
      auto* at = reinterpret_cast<std::uint8_t*>(o);
      U8_APPEND_UNSAFE(at, length_out, folded);
      if (length_out != length_in) {
        shifts_.push_back({static_cast<std::size_t>(o - base), start});
        shifts_.push_back({static_cast<std::size_t>(o - base) + length_out, i});
      }
      o += length_out;
    }
    out.resize(static_cast<std::size_t>(o - base));
  }

  // The input offset of an output offset at a character boundary.
  [[nodiscard]] std::size_t InputOf(std::size_t output) const {
    auto it = std::upper_bound(shifts_.begin(), shifts_.end(), output,
                               [](std::size_t o, const Shift& s) { return o < s.output; });
    if (it == shifts_.begin()) return output;
    --it;
    return it->input + (output - it->output);
  }

 private:
  struct Shift {
    std::size_t output;
    std::size_t input;
  };
  std::vector<Shift> shifts_;
};

// Folded: the text is folded in blocks that end on character boundaries and
// overlap by more than any match can span, and the folded needle is looked
// for in each. Only matches that start in [begin, end) are taken.
void FoldedMatches(const SplitText& text, std::string_view folded_needle, std::uint64_t begin,
                   std::uint64_t end, MatchSink& sink, const std::function<void(std::uint64_t)>& done) {
  Folder folder;
  const std::uint64_t size = text.size();
  // A folded byte comes from at most three: a match spans at most that.
  const std::uint64_t span = 3 * folded_needle.size() + 4;
  const std::uint64_t block = std::max<std::uint64_t>(kStride, 4 * span);
  const std::uint64_t limit = std::min(size, end + span);
  std::string raw;
  std::string folded;
  std::uint64_t next = begin;
  std::uint64_t start = begin;
  while (start < end) {
    std::uint64_t block_end = std::min(limit, start + block);
    CopyOut(text, start, static_cast<std::size_t>(block_end - start), raw);
    // Back to a character boundary, unless at the text's end.
    std::size_t cut = raw.size();
    if (block_end < size) {
      while (cut > 0 && (static_cast<unsigned char>(raw[cut - 1]) & 0xC0) == 0x80) --cut;
      if (cut > 0 && static_cast<unsigned char>(raw[cut - 1]) >= 0xC0) --cut;
      if (cut == 0) cut = raw.size();
    }
    block_end = start + cut;
    folder.Fold(raw.data(), cut, folded);
    std::size_t from = 0;
    while (const void* hit = memmem(folded.data() + from, folded.size() - from, folded_needle.data(),
                                    folded_needle.size())) {
      const auto out = static_cast<std::size_t>(static_cast<const char*>(hit) - folded.data());
      from = out + 1;
      const std::uint64_t at = start + folder.InputOf(out);
      if (at < next) continue;
      if (at >= end) break;
      const std::uint64_t stop = start + folder.InputOf(out + folded_needle.size());
      sink.Take(at, stop - at);
      next = stop;
      from = out + folded_needle.size();
    }
    if (done) done(std::min(block_end, end) - std::min(start, end));
    if (block_end >= limit) break;
    // The next block starts early enough for a match that the cut split.
    std::uint64_t again = block_end - std::min<std::uint64_t>(block_end - start, span);
    again = std::max(again, std::min(next, block_end));
    // On a character boundary.
    while (again > start && again < block_end &&
           (static_cast<unsigned char>(raw[static_cast<std::size_t>(again - start)]) & 0xC0) == 0x80) {
      --again;
    }
    // What the next block looks at again was told as done already.
    if (done && again < std::min(block_end, end)) done(0);
    start = std::max(again, start + 1);
  }
}

// Whether two matches of the needle can overlap (a proper suffix of it is
// also its prefix): then only one pass from the start counts them right.
bool MayOverlap(std::string_view needle) {
  for (std::size_t k = 1; k < needle.size(); ++k) {
    if (needle.substr(k) == needle.substr(0, needle.size() - k)) return true;
  }
  return false;
}

// A character boundary at or after position (the text's size at the end).
std::uint64_t BoundaryFrom(const SplitText& text, std::uint64_t position) {
  const auto at = [&text](std::uint64_t p) {
    return static_cast<unsigned char>(p < text.before.size() ? text.before[p] : text.after[p - text.before.size()]);
  };
  while (position < text.size() && (at(position) & 0xC0) == 0x80) ++position;
  return std::min(position, text.size());
}

void FoldedSearch(const SplitText& text, std::string_view needle, const SearchRequest& request,
                  MatchSink& sink, const SearchProgress& progress, const PartRunner& run_parts) {
  Folder folder;
  std::string folded_needle;
  folder.Fold(needle.data(), needle.size(), folded_needle);
  const std::uint64_t size = text.size();
  constexpr std::uint64_t kPartBytes = std::uint64_t{64} << 20;
  const std::size_t parts = run_parts && !MayOverlap(folded_needle) && size >= 2 * kPartBytes
                                ? static_cast<std::size_t>(std::min<std::uint64_t>(64, size / kPartBytes))
                                : 1;
  if (parts == 1) {
    std::uint64_t done_bytes = 0;
    FoldedMatches(text, folded_needle, 0, size, sink, [&](std::uint64_t bytes) {
      done_bytes += bytes;
      if (progress) progress(done_bytes, size);
    });
    return;
  }
  // Matches cannot overlap: every part counts its own, side by side.
  std::vector<std::uint64_t> bounds(parts + 1);
  for (std::size_t i = 0; i <= parts; ++i) bounds[i] = BoundaryFrom(text, size / parts * i);
  bounds[parts] = size;
  std::vector<MatchSink> sinks(parts, MatchSink(request));
  std::atomic<std::uint64_t> done_bytes{0};
  std::atomic<bool> stop{false};
  std::mutex failure_lock;
  std::exception_ptr failure;
  run_parts(parts, [&](std::size_t part) {
    if (stop.load(std::memory_order_relaxed)) return;
    try {
      FoldedMatches(text, folded_needle, bounds[part], bounds[part + 1], sinks[part], [&](std::uint64_t bytes) {
        if (stop.load(std::memory_order_relaxed)) throw std::runtime_error("stopped");
        const std::uint64_t now = done_bytes.fetch_add(bytes, std::memory_order_relaxed) + bytes;
        if (progress) {
          const std::lock_guard<std::mutex> hold(failure_lock);
          progress(now, size);
        }
      });
    } catch (...) {
      const std::lock_guard<std::mutex> hold(failure_lock);
      if (!failure && !stop.load()) failure = std::current_exception();
      stop.store(true);
    }
  });
  if (failure) std::rethrow_exception(failure);
  for (std::size_t i = 1; i < parts; ++i) sinks[0].Append(sinks[i]);
  sink.Append(sinks[0]);
}

}  // namespace

SearchOutcome SearchText(const SplitText& text, const SearchRequest& request,
                         const SearchProgress& progress, const PartRunner& run_parts) {
  MatchSink sink(request);
  if (request.needle.empty() || text.size() == 0) return sink.Outcome();
  if (request.match_case) {
    ExactMatches(text, request.needle, sink, progress);
  } else {
    FoldedSearch(text, request.needle, request, sink, progress, run_parts);
  }
  return sink.Outcome();
}

}  // namespace loomfold
