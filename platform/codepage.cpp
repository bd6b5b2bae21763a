// The converter API: one converter per supported code page, choosing for each
// call between the fast tables (platform/codepage_tables.cpp), the UTF
// transforms (platform/utf.cpp) and ICU (platform/codepage_icu.cpp).
#include "platform/codepage.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/bom.h"
#include "platform/codepage_icu.h"
#include "platform/codepage_tables.h"
#include "platform/utf.h"

namespace loomfold {
namespace {

// ICU's tables that match Windows for each code page.
constexpr CodePageTable kCodePages[] = {
    {874, "windows-874-2000"},     {932, "ibm-943_P15A-2003"},    {936, "windows-936-2000"},
    {949, "windows-949-2000"},     {950, "windows-950-2000"},     {1250, "ibm-5346_P100-1998"},
    {1251, "ibm-5347_P100-1998"},  {1252, "ibm-5348_P100-1997"},  {1253, "ibm-5349_P100-1998"},
    {1254, "ibm-5350_P100-1998"},  {1255, "ibm-9447_P100-2002"},  {1256, "ibm-9448_X100-2005"},
    {1257, "ibm-9449_P100-2002"},  {1258, "ibm-5354_P100-1998"},  {65001, "UTF-8"},
    {1200, "UTF-16LE"},            {1201, "UTF-16BE"},
};
constexpr std::size_t kCodePageCount = std::size(kCodePages);

std::size_t SlotOf(unsigned code_page) {
  for (std::size_t i = 0; i < kCodePageCount; ++i) {
    if (kCodePages[i].code_page == code_page) return i;
  }
  return kCodePageCount;
}

bom::Mark MarkOf(unsigned code_page) {
  switch (code_page) {
    case 65001:
      return bom::Mark::kUtf8;
    case 1200:
      return bom::Mark::kUtf16LE;
    case 1201:
      return bom::Mark::kUtf16BE;
    default:
      return bom::Mark::kNone;
  }
}

// Worker threads that encode the pieces of a long text ahead of the caller:
// encoding takes more time than writing the bytes or copying them, so
// several cores share it.
constexpr unsigned kMaxEncodeWorkers = 3;
// Encode hands a text of this many pieces and more to the workers.
constexpr std::size_t kEncodePiece = std::size_t{1} << 20;
constexpr std::size_t kPiecesForWorkers = 4;

unsigned EncodeWorkers() {
  const unsigned cores = std::thread::hardware_concurrency();
  return std::min(cores > 1 ? cores - 1 : 0u, kMaxEncodeWorkers);
}

std::size_t PieceEnd(std::string_view utf8, std::size_t begin, std::size_t piece_size) {
  return utf8.size() - begin > piece_size ? codepage::PieceBoundary(utf8, begin, begin + piece_size)
                                          : utf8.size();
}

// The pieces of utf8, encoded by encode on up to `workers` threads at most a
// few pieces ahead, handed to emit in order on the calling thread. Nothing
// when no thread could be started.
template <typename EncodePiece>
std::optional<bool> EncodeAhead(std::string_view utf8, std::size_t piece_size, unsigned workers,
                                const EncodePiece& encode,
                                const CodePageConverter::PieceSink& emit) {
  struct Slot {
    std::string bytes;
    std::size_t end = 0;
    bool ready = false;
    std::exception_ptr error;
  };
  const std::size_t slot_count = workers + 2;
  std::vector<Slot> slots(slot_count);
  for (Slot& slot : slots) slot.bytes.reserve(2 * piece_size + 64);

  // All below under mutex; a slot's bytes belong to the worker that took it
  // until it is ready, then to the caller until it is taken back.
  std::mutex mutex;
  std::condition_variable piece_done, slot_free;
  std::size_t next_begin = 0;
  std::uint64_t next_piece = 0, pieces_emitted = 0;
  bool stop = false;

  // Takes the next piece, if one may be taken, encodes it and returns true.
  const auto encode_next = [&](std::unique_lock<std::mutex>& lock) {
    if (stop || next_begin == utf8.size() || next_piece >= pieces_emitted + slot_count)
      return false;
    Slot& slot = slots[next_piece++ % slot_count];
    const std::size_t begin = next_begin;
    const std::size_t end = PieceEnd(utf8, begin, piece_size);
    next_begin = end;
    lock.unlock();
    std::exception_ptr error;
    try {
      slot.bytes.clear();
      encode(utf8.substr(begin, end - begin), slot.bytes);
    } catch (...) {
      error = std::current_exception();
    }
    lock.lock();
    slot.end = end;
    slot.error = error;
    slot.ready = true;
    piece_done.notify_all();
    return true;
  };
  const auto work = [&] {
    std::unique_lock lock(mutex);
    for (;;) {
      slot_free.wait(lock, [&] {
        return stop || next_begin == utf8.size() || next_piece < pieces_emitted + slot_count;
      });
      if (!encode_next(lock)) return;
    }
  };

  std::vector<std::thread> threads;
  threads.reserve(workers);
  const auto stop_workers = [&] {
    {
      std::lock_guard lock(mutex);
      stop = true;
    }
    slot_free.notify_all();
    for (std::thread& thread : threads) thread.join();
  };
  struct Joiner {
    const decltype(stop_workers)& stop_and_join;
    ~Joiner() { stop_and_join(); }
  } joiner{stop_workers};
  for (unsigned i = 0; i < workers; ++i) {
    try {
      threads.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // no more threads to be had: fewer do
    }
  }
  if (threads.empty()) return std::nullopt;

  for (std::uint64_t piece = 0;; ++piece) {
    Slot& slot = slots[piece % slot_count];
    {
      // While the piece is not done, the caller encodes one further ahead
      // rather than wait: on a busy machine its own time counts too.
      std::unique_lock lock(mutex);
      while (!slot.ready) {
        if (!encode_next(lock)) piece_done.wait(lock);
      }
    }
    if (slot.error) std::rethrow_exception(slot.error);
    const bool go_on = emit(slot.bytes, slot.end);
    const bool last = slot.end == utf8.size();
    {
      std::lock_guard lock(mutex);
      slot.ready = false;
      ++pieces_emitted;
    }
    slot_free.notify_all();
    if (!go_on) return false;
    if (last) return true;
  }
}

}  // namespace

struct CodePageConverter::Impl {
  // One way of converting, in both directions.
  struct Way {
    void (*decode)(const Impl& impl, std::span<const char> bytes, std::string& out);
    void (*encode)(const Impl& impl, std::string_view utf8, std::string& out);
  };
  static const Way kByTables, kByIcu, kAsUtf8, kAsUtf16LE, kAsUtf16BE;

  codepage::ConverterPtr prototype;  // never used for conversion, only cloned
  const Way* way = nullptr;
  codepage::Tables tables;
};

const CodePageConverter::Impl::Way CodePageConverter::Impl::kByTables{
    [](const Impl& impl, std::span<const char> bytes, std::string& out) {
      impl.tables.Decode(bytes, out);
    },
    [](const Impl& impl, std::string_view utf8, std::string& out) {
      impl.tables.Encode(utf8, out);
    }};

const CodePageConverter::Impl::Way CodePageConverter::Impl::kByIcu{
    [](const Impl& impl, std::span<const char> bytes, std::string& out) {
      codepage::IcuDecode(codepage::CloneConverter(impl.prototype.get()).get(), bytes, out);
    },
    [](const Impl& impl, std::string_view utf8, std::string& out) {
      codepage::IcuEncode(codepage::CloneConverter(impl.prototype.get()).get(), utf8, out);
    }};

const CodePageConverter::Impl::Way CodePageConverter::Impl::kAsUtf8{
    [](const Impl&, std::span<const char> bytes, std::string& out) {
      utf::AppendRepairedUtf8(std::string_view(bytes.data(), bytes.size()), out);
    },
    [](const Impl&, std::string_view utf8, std::string& out) { utf::AppendRepairedUtf8(utf8, out); }};

const CodePageConverter::Impl::Way CodePageConverter::Impl::kAsUtf16LE{
    [](const Impl&, std::span<const char> bytes, std::string& out) {
      utf::AppendUtf16AsUtf8(bytes, false, out);
    },
    [](const Impl&, std::string_view utf8, std::string& out) {
      utf::AppendUtf8AsUtf16(utf8, false, out);
    }};

const CodePageConverter::Impl::Way CodePageConverter::Impl::kAsUtf16BE{
    [](const Impl&, std::span<const char> bytes, std::string& out) {
      utf::AppendUtf16AsUtf8(bytes, true, out);
    },
    [](const Impl&, std::string_view utf8, std::string& out) {
      utf::AppendUtf8AsUtf16(utf8, true, out);
    }};

CodePageConverter::CodePageConverter(unsigned code_page, const CodePageConverter* fallback)
    : code_page_(code_page), fallback_(fallback) {
  auto impl = std::make_unique<Impl>();
  const bom::Mark mark = MarkOf(code_page);
  impl->prototype =
      codepage::OpenConverter(kCodePages[SlotOf(code_page)].icu_name, mark != bom::Mark::kNone);
  switch (mark) {
    case bom::Mark::kUtf8:
      impl->way = &Impl::kAsUtf8;
      break;
    case bom::Mark::kUtf16LE:
      impl->way = &Impl::kAsUtf16LE;
      break;
    case bom::Mark::kUtf16BE:
      impl->way = &Impl::kAsUtf16BE;
      break;
    case bom::Mark::kNone:
      impl->way = impl->tables.Build(impl->prototype.get()) ? &Impl::kByTables : &Impl::kByIcu;
      break;
  }
  impl_ = impl.release();
}

CodePageConverter::~CodePageConverter() { delete impl_; }

const CodePageConverter& CodePageConverter::For(unsigned code_page) {
  const std::size_t slot = SlotOf(code_page);
  if (slot == kCodePageCount) {
    throw std::invalid_argument("unsupported code page " + std::to_string(code_page));
  }
  // Never destroyed: other threads may still convert while the process exits.
  static std::array<CodePageConverter*, kCodePageCount> converters{};
  static std::array<std::once_flag, kCodePageCount> once;
  std::call_once(once[slot], [&] { converters[slot] = new CodePageConverter(code_page); });
  return *converters[slot];
}

const CodePageConverter& CodePageConverter::Ansi() {
  static const CodePageConverter& ansi = For(AnsiCodePage());
  return ansi;
}

const CodePageConverter& CodePageConverter::Utf8Else(unsigned fallback) {
  const std::size_t slot = SlotOf(fallback);
  if (slot == kCodePageCount || MarkOf(fallback) != bom::Mark::kNone) {
    throw std::invalid_argument("no UTF-8 detection over code page " + std::to_string(fallback));
  }
  static std::array<CodePageConverter*, kCodePageCount> converters{};
  static std::array<std::once_flag, kCodePageCount> once;
  std::call_once(once[slot], [&] { converters[slot] = new CodePageConverter(65001, &For(fallback)); });
  return *converters[slot];
}

std::string_view CodePageConverter::Preamble() const noexcept {
  return bom::Bytes(MarkOf(code_page_));
}

void CodePageConverter::Decode(std::span<const char> bytes, std::string& out) const {
  if (bytes.empty()) return;
  if (fallback_ != nullptr) {
    if (utf::IsWellFormedUtf8(bytes)) {
      out.append(bytes.data(), bytes.size());
    } else {
      fallback_->Decode(bytes, out);
    }
    return;
  }
  impl_->way->decode(*impl_, bytes, out);
}

void CodePageConverter::Encode(std::string_view utf8, std::string& out) const {
  if (utf8.empty()) return;
  if (utf8.size() < kPiecesForWorkers * kEncodePiece || impl_->way == &Impl::kByIcu ||
      EncodeWorkers() == 0) {
    impl_->way->encode(*impl_, utf8, out);
    return;
  }
  const std::size_t original = out.size();
  try {
    if (impl_->way == &Impl::kByTables) out.reserve(out.size() + utf8.size() + 16);
    (void)EncodeInPieces(utf8, kEncodePiece, [&](std::string_view bytes, std::size_t) {
      out.append(bytes);
      return true;
    });
  } catch (...) {
    out.resize(original);
    throw;
  }
}

bool CodePageConverter::EncodeInPieces(std::string_view utf8, std::size_t piece_size,
                                       const PieceSink& emit) const {
  piece_size = std::max<std::size_t>(piece_size, 4);
  // Every way but ICU's keeps no state between characters: its pieces may
  // be encoded at the same time.
  if (impl_->way != &Impl::kByIcu && utf8.size() > piece_size) {
    const unsigned workers = EncodeWorkers();
    const auto encode = [this](std::string_view piece, std::string& bytes) {
      impl_->way->encode(*impl_, piece, bytes);
    };
    if (workers > 0) {
      if (const std::optional<bool> done = EncodeAhead(utf8, piece_size, workers, encode, emit))
        return *done;
    }
  }
  // A character gives at most twice its UTF-8 bytes (ASCII in UTF-16).
  std::string bytes;
  bytes.reserve(2 * std::min(piece_size, utf8.size()) + 64);
  // ICU alone: one converter for the whole text, flushed after the last piece.
  codepage::ConverterPtr stream;
  if (impl_->way == &Impl::kByIcu) stream = codepage::CloneConverter(impl_->prototype.get());
  std::size_t begin = 0;
  while (begin < utf8.size()) {
    const std::size_t end = PieceEnd(utf8, begin, piece_size);
    const std::string_view piece = utf8.substr(begin, end - begin);
    bytes.clear();
    if (stream) {
      codepage::IcuEncodePiece(stream.get(), piece, end == utf8.size(), bytes);
    } else {
      impl_->way->encode(*impl_, piece, bytes);
    }
    begin = end;
    if (!emit(bytes, begin)) return false;
  }
  return true;
}

std::span<const CodePageTable> SupportedCodePages() noexcept { return kCodePages; }

}  // namespace loomfold
