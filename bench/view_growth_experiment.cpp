// How the merged view's Scintilla document grows: its text buffer and its
// line-start index, for a text of a given size set at once (SCI_SETTEXT) or
// appended in pieces (SCI_APPENDTEXT), with and without SCI_ALLOCATE and with
// the line index sized beforehand by inserting and deleting a run of line
// ends. One case per process run, so that each peak (VmHWM) is its own:
//
//   QT_QPA_PLATFORM=offscreen view_growth_experiment CASE MB [options]
//
// CASE: allocate (SCI_ALLOCATE of MB alone), lines (MB million line ends
// alone, deleted and inserted again), settext, append, presize (append, with
// the line index sized after the first piece).
// Options: --piece=MB (4; "mixed" cycles 1, 4, 16 and 64), --alloc=none|
// before|after (SCI_ALLOCATE of the text's size plus --allocextra=N bytes:
// not at all, before the first piece, or after the first piece and the
// sizing), --runlines=N (line ends in the sizing run; 0 = the text's own
// line count), --runeol=lf|crlf, --log (each large allocation as it happens).
// With `perf record -D -1 --control fifo:CTL,ACK` and PERF_CTL_FIFO=CTL,
// PERF_ACK_FIFO=ACK set, only the measured part is sampled.
//
// The text is made in memory of lines of 60 to 100 bytes ending in CR LF,
// ASCII and Chinese (UTF-8), and made again to check the document. Large
// allocations (1 MiB and more) are counted by this program's own operator
// new, which the Scintilla code in QScintilla calls too, so the report shows
// the buffers' copies and how much of them is alive at once.
#include "bench/bench_support.h"

#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QWindow>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace {

// ---- large allocations ----------------------------------------------------

constexpr std::size_t kBig = std::size_t{1} << 20;
constexpr int kMaxLive = 256;
constexpr int kMaxEvents = 4096;

struct BigEvent {
  double at;  // seconds since start
  std::size_t size;
  bool freed;
  std::size_t live_after;
};

struct BigLedger {
  std::mutex mutex;
  void* live_ptr[kMaxLive] = {};
  std::size_t live_size[kMaxLive] = {};
  std::size_t live_bytes = 0;
  std::size_t peak_live_bytes = 0;
  std::size_t allocated_bytes = 0;
  std::size_t allocations = 0;
  BigEvent events[kMaxEvents];
  int event_count = 0;
  bool log = false;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

BigLedger& Ledger() {
  static BigLedger ledger;
  return ledger;
}

double Since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

void NoteEvent(BigLedger& l, std::size_t size, bool freed) {
  if (l.event_count < kMaxEvents)
    l.events[l.event_count++] = {Since(l.start), size, freed, l.live_bytes};
  if (l.log)
    std::fprintf(stderr, "  [%8.3f s] %s %9.1f MiB, live big %9.1f MiB\n", Since(l.start),
                 freed ? "free " : "alloc", static_cast<double>(size) / 1048576.0,
                 static_cast<double>(l.live_bytes) / 1048576.0);
}

void* Allocate(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  if (size >= kBig) {
    BigLedger& l = Ledger();
    std::lock_guard<std::mutex> lock(l.mutex);
    for (int i = 0; i < kMaxLive; ++i) {
      if (l.live_ptr[i] == nullptr) {
        l.live_ptr[i] = p;
        l.live_size[i] = size;
        break;
      }
    }
    l.live_bytes += size;
    l.peak_live_bytes = std::max(l.peak_live_bytes, l.live_bytes);
    l.allocated_bytes += size;
    ++l.allocations;
    NoteEvent(l, size, false);
  }
  return p;
}

void Release(void* p) {
  if (p == nullptr) return;
  if (malloc_usable_size(p) >= kBig) {
    BigLedger& l = Ledger();
    std::lock_guard<std::mutex> lock(l.mutex);
    for (int i = 0; i < kMaxLive; ++i) {
      if (l.live_ptr[i] == p) {
        l.live_ptr[i] = nullptr;
        l.live_bytes -= l.live_size[i];
        NoteEvent(l, l.live_size[i], true);
        break;
      }
    }
  }
  std::free(p);
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }

namespace {

// ---- memory of the process ------------------------------------------------

double RssMiB() { return loomfold::bench::StatusMiB("VmRSS"); }
double PeakMiB() { return loomfold::bench::StatusMiB("VmHWM"); }

// ---- the text -------------------------------------------------------------

constexpr std::size_t kMiB = 1024 * 1024;

// Lines of 60 to 100 bytes with their CR LF, drawn in a fixed pseudo-random
// order, so that the text can be made piece by piece and made again to check.
class LineSource {
 public:
  LineSource() {
    static const char* const kWords[] = {"merge ", "文本 ", "folder ", "合并 ", "line ",
                                         "12345 ", "the quick brown fox ", "批量读取 ", "\t"};
    unsigned n = 99;
    for (int i = 0; i < 97; ++i) {
      const std::size_t want = 58 + static_cast<std::size_t>(i * 37 % 41);
      std::string line;
      while (line.size() < want) {
        n = n * 1103515245u + 12345u;
        std::string word = kWords[(n >> 16) % std::size(kWords)];
        if (line.size() + word.size() > want) word = std::string(want - line.size(), 'x');
        line += word;
      }
      line += "\r\n";
      lines_.push_back(line);
    }
  }
  void Restart() { state_ = 12345; }
  const std::string& Next() {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return lines_[(state_ >> 33) % lines_.size()];
  }

 private:
  std::vector<std::string> lines_;
  std::uint64_t state_ = 12345;
};

// The whole lines that fill about `bytes`: their count and exact size.
struct TextShape {
  std::size_t bytes = 0;
  std::size_t line_ends = 0;
};

TextShape ShapeOf(std::size_t target) {
  LineSource source;
  TextShape shape;
  while (shape.bytes < target) {
    shape.bytes += source.Next().size();
    ++shape.line_ends;
  }
  return shape;
}

// Makes the next piece of at least `want` bytes, never past the shape's end.
void NextPiece(LineSource& source, std::size_t& lines_left, std::size_t want, std::string& out) {
  out.clear();
  while (lines_left > 0 && out.size() < want) {
    out += source.Next();
    --lines_left;
  }
}

// ---- the editor -----------------------------------------------------------

// The document as the merged view makes it: no style bytes, large positions,
// undo and change notifications off as during a merge.
void Configure(QsciScintilla& editor) {
  editor.resize(655, 457);
  const long document = editor.SendScintilla(
      QsciScintillaBase::SCI_CREATEDOCUMENT, 0UL,
      static_cast<long>(QsciScintillaBase::SC_DOCUMENTOPTION_STYLES_NONE |
                        QsciScintillaBase::SC_DOCUMENTOPTION_TEXT_LARGE));
  void* const pointer = reinterpret_cast<void*>(static_cast<std::intptr_t>(document));
  editor.SendScintilla(QsciScintillaBase::SCI_SETDOCPOINTER, 0UL, pointer);
  editor.SendScintilla(QsciScintillaBase::SCI_RELEASEDOCUMENT, 0UL, pointer);
  editor.setUtf8(true);
  editor.setEolMode(QsciScintilla::EolWindows);
  editor.setWrapMode(QsciScintilla::WrapNone);
  editor.SendScintilla(QsciScintillaBase::SCI_SETMODEVENTMASK, 0UL);
  editor.SendScintilla(QsciScintillaBase::SCI_SETUNDOCOLLECTION, 0UL);
  loomfold::bench::ShowAndWait(editor);
}

long Send(QsciScintilla& e, unsigned int message, unsigned long w = 0, long l = 0) {
  return e.SendScintilla(message, w, l);
}

struct Options {
  std::string kase;
  std::size_t mb = 0;
  std::size_t piece_mb = 4;
  bool mixed = false;
  std::string alloc = "before";
  std::size_t run_lines = 0;
  bool run_crlf = false;
  std::size_t alloc_extra = 0;
};

// Checks the document against the text made again, and its lines.
bool Check(QsciScintilla& editor, const TextShape& shape, std::string& verdict) {
  const auto length = static_cast<std::size_t>(Send(editor, QsciScintillaBase::SCI_GETLENGTH));
  const auto lines = static_cast<std::size_t>(Send(editor, QsciScintillaBase::SCI_GETLINECOUNT));
  const auto last_start = static_cast<std::size_t>(
      Send(editor, QsciScintillaBase::SCI_POSITIONFROMLINE, lines == 0 ? 0 : lines - 1));
  // As the save does: the character pointer closes the gap and wants one byte
  // of room for a terminating NUL.
  const double rss0 = RssMiB();
  const auto t0 = std::chrono::steady_clock::now();
  const char* text =
      reinterpret_cast<const char*>(Send(editor, QsciScintillaBase::SCI_GETCHARACTERPOINTER));
  std::printf("SCI_GETCHARACTERPOINTER: %.3f s, RSS +%.1f MiB\n", Since(t0), RssMiB() - rss0);
  bool same = length == shape.bytes && text != nullptr;
  LineSource source;
  std::size_t at = 0;
  for (std::size_t i = 0; same && i < shape.line_ends; ++i) {
    const std::string& line = source.Next();
    same = std::memcmp(text + at, line.data(), line.size()) == 0;
    at += line.size();
  }
  const bool lines_right = lines == shape.line_ends + 1 && last_start == shape.bytes;
  char buf[256];
  std::snprintf(buf, sizeof buf, "bytes %s, lines %zu (want %zu), last line at %zu (want %zu)",
                same ? "identical" : "DIFFER", lines, shape.line_ends + 1, last_start,
                shape.bytes);
  verdict = buf;
  return same && lines_right;
}

// Inserts a run of line ends at the end and deletes it again, so that the
// line index has room for them afterwards.
void SizeLineIndex(QsciScintilla& editor, std::size_t run_lines, bool crlf) {
  const std::string unit = crlf ? "\r\n" : "\n";
  std::string run;
  run.reserve(run_lines * unit.size());
  for (std::size_t i = 0; i < run_lines; ++i) run += unit;
  const long at = Send(editor, QsciScintillaBase::SCI_GETLENGTH);
  Send(editor, QsciScintillaBase::SCI_APPENDTEXT, run.size(), reinterpret_cast<long>(run.data()));
  Send(editor, QsciScintillaBase::SCI_DELETERANGE, static_cast<unsigned long>(at),
       static_cast<long>(run.size()));
}

double MiB(std::size_t bytes) { return static_cast<double>(bytes) / kMiB; }

void PrintBigEvents() {
  const BigLedger& l = Ledger();
  std::puts("big allocations of 8 MiB and more (s, MiB, live big MiB after):");
  for (int i = 0; i < l.event_count; ++i) {
    if (l.events[i].size >= 8 * kMiB)
      std::printf("  %8.3f %s %9.1f  %9.1f\n", l.events[i].at, l.events[i].freed ? "-" : "+",
                  MiB(l.events[i].size), MiB(l.events[i].live_after));
  }
}

void RestartLedger() {
  BigLedger& l = Ledger();
  std::lock_guard<std::mutex> lock(l.mutex);
  l.allocated_bytes = 0;
  l.allocations = 0;
  l.peak_live_bytes = l.live_bytes;
  l.event_count = 0;
  l.start = std::chrono::steady_clock::now();
}

int Run(const Options& o) {
  QsciScintilla editor;
  Configure(editor);
  const std::size_t target = o.mb * kMiB;
  char line[512];
  auto stamp = [&](const char* what, std::chrono::steady_clock::time_point t0, double rss0) {
    std::snprintf(line, sizeof line, "%-28s %8.3f s  RSS %9.1f MiB (+%8.1f)  HWM %9.1f MiB", what,
                  Since(t0), RssMiB(), RssMiB() - rss0, PeakMiB());
    std::puts(line);
    std::fflush(stdout);
  };

  if (o.kase == "allocate") {
    const double rss0 = RssMiB();
    loomfold::bench::ResetPeakMemory();
    const auto t0 = std::chrono::steady_clock::now();
    Send(editor, QsciScintillaBase::SCI_ALLOCATE, target);
    const double seconds = Since(t0);
    std::printf("allocate %zu MiB: %.3f s, RSS %.1f -> %.1f MiB (+%.1f), HWM %.1f MiB\n", o.mb,
                seconds, rss0, RssMiB(), RssMiB() - rss0, PeakMiB());
    // A second, smaller one: does the buffer shrink?
    Send(editor, QsciScintillaBase::SCI_ALLOCATE, 1024);
    std::printf("after SCI_ALLOCATE(1024): RSS %.1f MiB\n", RssMiB());
    Send(editor, QsciScintillaBase::SCI_APPENDTEXT, 2, reinterpret_cast<long>("ab"));
    Send(editor, QsciScintillaBase::SCI_CLEARALL);
    std::printf("after appending 2 bytes and SCI_CLEARALL: RSS %.1f MiB\n", RssMiB());
  } else if (o.kase == "lines") {
    // N line ends alone (MB counts millions of lines here): the index's
    // memory over the N bytes of text.
    const std::size_t count = o.mb * 1000000;
    std::string run(count, '\n');
    Send(editor, QsciScintillaBase::SCI_ALLOCATE, count + 1);
    const double rss0 = RssMiB();
    loomfold::bench::ResetPeakMemory();
    RestartLedger();
    const auto t0 = std::chrono::steady_clock::now();
    Send(editor, QsciScintillaBase::SCI_APPENDTEXT, run.size(), reinterpret_cast<long>(run.data()));
    stamp("insert line ends", t0, rss0);
    const double after_insert = RssMiB();
    const auto t1 = std::chrono::steady_clock::now();
    Send(editor, QsciScintillaBase::SCI_DELETERANGE, 1, static_cast<long>(count - 1));
    stamp("delete all but one", t1, rss0);
    std::printf("lines %zu: index ~ %.1f MiB resident (%.2f bytes/line), peak over start %.1f MiB\n",
                count, after_insert - rss0, (after_insert - rss0) * kMiB / static_cast<double>(count),
                PeakMiB() - rss0);
    const auto t2 = std::chrono::steady_clock::now();
    Send(editor, QsciScintillaBase::SCI_APPENDTEXT, run.size() - 1,
         reinterpret_cast<long>(run.data()));
    stamp("insert again (reuse?)", t2, rss0);
    PrintBigEvents();
  } else {
    const TextShape shape = ShapeOf(target);
    std::printf("text: %zu bytes (%.1f MiB), %zu line ends\n", shape.bytes,
                MiB(shape.bytes), shape.line_ends);
    LineSource source;
    std::size_t lines_left = shape.line_ends;
    std::string whole;
    std::string piece;
    if (o.kase == "settext") {
      NextPiece(source, lines_left, shape.bytes, whole);
    }
    const double rss0 = RssMiB();
    loomfold::bench::ResetPeakMemory();
    RestartLedger();
    const std::size_t live0 = Ledger().live_bytes;
    loomfold::bench::PerfControl("enable\n");
    const auto t0 = std::chrono::steady_clock::now();
    if (o.kase == "settext") {
      Send(editor, QsciScintillaBase::SCI_SETTEXT, 0, reinterpret_cast<long>(whole.c_str()));
    } else if (o.kase == "append" || o.kase == "presize") {
      static const std::size_t kMixed[] = {1, 4, 16, 64};
      int round = 0;
      const std::size_t reserve = shape.bytes + o.alloc_extra;
      if (o.alloc == "before") Send(editor, QsciScintillaBase::SCI_ALLOCATE, reserve);
      auto next_want = [&] { return (o.mixed ? kMixed[round++ % 4] : o.piece_mb) * kMiB; };
      NextPiece(source, lines_left, next_want(), piece);
      Send(editor, QsciScintillaBase::SCI_APPENDTEXT, piece.size(),
           reinterpret_cast<long>(piece.data()));
      if (o.kase == "presize") {
        const std::size_t run = o.run_lines != 0 ? o.run_lines : shape.line_ends;
        SizeLineIndex(editor, run, o.run_crlf);
        stamp("line index sized", t0, rss0);
      }
      if (o.alloc == "after") Send(editor, QsciScintillaBase::SCI_ALLOCATE, reserve);
      while (lines_left > 0) {
        NextPiece(source, lines_left, next_want(), piece);
        Send(editor, QsciScintillaBase::SCI_APPENDTEXT, piece.size(),
             reinterpret_cast<long>(piece.data()));
      }
    } else {
      std::fprintf(stderr, "unknown case %s\n", o.kase.c_str());
      return 2;
    }
    const double text_seconds = Since(t0);
    QCoreApplication::processEvents();
    const double seconds = Since(t0);
    loomfold::bench::PerfControl("disable\n");
    const double peak = PeakMiB();
    std::string verdict;
    const bool ok = Check(editor, shape, verdict);
    const BigLedger& l = Ledger();
    std::printf(
        "RESULT case=%s mb=%zu piece=%s alloc=%s+%zu run=%zu%s: %.3f s (%.3f s before paint), "
        "RSS before %.1f MiB, peak %.1f MiB, peak over before %.1f MiB, over the text %.1f MiB, "
        "final RSS over before %.1f MiB; big allocations %zu, %.1f MiB in all, peak live %.1f "
        "MiB over before; %s\n",
        o.kase.c_str(), o.mb, o.mixed ? "mixed" : std::to_string(o.piece_mb).c_str(),
        o.alloc.c_str(), o.alloc_extra, o.run_lines, o.run_crlf ? " crlf" : "", seconds, text_seconds, rss0,
        peak, peak - rss0, peak - rss0 - MiB(shape.bytes), RssMiB() - rss0,
        l.allocations, MiB(l.allocated_bytes),
        MiB(l.peak_live_bytes - live0), verdict.c_str());
    PrintBigEvents();
    return ok ? 0 : 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  Options o;
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: %s allocate|lines|settext|append|presize MB [--piece=MB|mixed] "
                 "[--alloc=none|before|after] [--runlines=N] [--runeol=lf|crlf] [--log]\n",
                 argv[0]);
    return 2;
  }
  o.kase = argv[1];
  o.mb = std::strtoull(argv[2], nullptr, 10);
  for (int i = 3; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--piece=mixed") o.mixed = true;
    else if (arg.rfind("--piece=", 0) == 0) o.piece_mb = std::strtoull(arg.c_str() + 8, nullptr, 10);
    else if (arg.rfind("--alloc=", 0) == 0) o.alloc = arg.substr(8);
    else if (arg.rfind("--runlines=", 0) == 0) o.run_lines = std::strtoull(arg.c_str() + 11, nullptr, 10);
    else if (arg == "--runeol=crlf") o.run_crlf = true;
    else if (arg.rfind("--allocextra=", 0) == 0) o.alloc_extra = std::strtoull(arg.c_str() + 13, nullptr, 10);
    else if (arg == "--log") Ledger().log = true;
  }
  return Run(o);
}
