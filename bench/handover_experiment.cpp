// What the window's thread spends when a loaded document of gigabytes is
// set into the merged view: each editor message of the hand-over timed on
// its own, then the first paint. The document is filled on a worker thread
// through the editor's loader, as a merge fills it, with the merged text of
// files of lines like the latency benchmark's (about 65 bytes a line, CR LF).
//
//   QT_QPA_PLATFORM=offscreen handover_experiment MB [--whole] [--join=N] [--cut=MB] [--type]
//
// MB: the text's size. --whole: time SetLoadedDocument as one call instead
// of message by message. --join=N: N of those lines make one (the same
// bytes in a tenth of the lines for N = 10), to tell a cost per line from
// one per byte. --cut=MB: the last MB taken back (a stopped merge's last
// file), cut once the document is shown. --type: a key typed at the end
// and one at the start afterwards, timed.
// With `perf record -D -1 --control fifo:CTL,ACK` and PERF_CTL_FIFO=CTL,
// PERF_ACK_FIFO=ACK set, only the hand-over and the paint are sampled.
#include "bench/bench_support.h"
#include "widgets/document_loader.h"
#include "widgets/plain_editing.h"
#include "widgets/scintilla_loader.h"
#include "widgets/text_index.h"
#include "widgets/view_accessibility.h"

#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QWindow>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;
using Sci = QsciScintillaBase;

// One file's text: lines like the benchmark fixture's, about 100 MB.
// With join > 1, that many of them make one line (spaces in place of the
// line ends between them), for the same bytes in fewer lines.
std::string FileText(std::size_t bytes, int join) {
  std::string text;
  text.reserve(bytes + 128);
  int in_line = 0;
  for (unsigned n = 1; text.size() < bytes; ++n) {
    n = n * 1103515245u + 12345u;
    text += "merged line ";
    text += std::to_string(n);
    text += n % 3 == 0 ? " \xE6\x96\x87\xE6\x9C\xAC\xE5\x90\x88\xE5\xB9\xB6 \xE6\x89\xB9\xE9\x87\x8F\xE8\xAF\xBB\xE5\x8F\x96\r\n"
                       : " the quick brown fox jumps over the lazy dog\r\n";
    if (++in_line < join) {
      text.resize(text.size() - 2);
      text += "  ";
    } else {
      in_line = 0;
    }
  }
  text += "\r\n";  // the merge's line after each file
  return text;
}

class Stopwatch {
 public:
  void Lap(const char* what) {
    const Clock::time_point now = Clock::now();
    std::printf("  %-28s %9.3f ms\n", what, std::chrono::duration<double, std::milli>(now - last_).count());
    last_ = Clock::now();
  }
  void Restart() { last_ = Clock::now(); }

 private:
  Clock::time_point last_ = Clock::now();
};

long Send(QsciScintilla& e, unsigned m, unsigned long w = 0, long l = 0) { return e.SendScintilla(m, w, l); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: handover_experiment MB [--whole] [--join=N] [--cut=MB] [--type]\n");
    return 2;
  }
  const std::size_t total = std::strtoull(argv[1], nullptr, 10) << 20;
  bool whole = false;
  int join = 1;
  std::uint64_t cut = 0;
  bool type = false;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--whole") == 0) whole = true;
    if (std::strcmp(argv[i], "--type") == 0) type = true;
    if (std::strncmp(argv[i], "--join=", 7) == 0) join = std::atoi(argv[i] + 7);
    if (std::strncmp(argv[i], "--cut=", 6) == 0) cut = std::strtoull(argv[i] + 6, nullptr, 10) << 20;
  }
  QApplication app(argc, argv);
  QsciScintilla editor;
  loomfold::ConfigurePlainEditor(editor, QApplication::font());
  editor.resize(655, 457);
  loomfold::bench::ShowAndWait(editor);
  QCoreApplication::processEvents();

  // As a run begins: a fresh empty document, read-only.
  loomfold::SwapInEmptyDocument(editor).Reset();
  const long read_only_before = Send(editor, Sci::SCI_GETREADONLY);
  Send(editor, Sci::SCI_SETREADONLY, 1);

  const std::string file = FileText(100u << 20, join);
  const std::uint64_t reserve = total + file.size() + 2 + loomfold::kLoadedEditingRoom;
  loomfold::LoadedDocument loaded;   // --whole
  void* document = nullptr;          // message by message
  loomfold::TextIndex index;
  std::uint64_t bytes = 0;
  const Clock::time_point load_start = Clock::now();
  std::thread worker([&] {
    if (whole) {
      loomfold::DocumentLoader loader(editor);
      loader.Reserve(reserve);
      for (; bytes < total; bytes += file.size()) loader.Append(file);
      if (cut > 0 && cut < bytes) loader.Truncate(bytes - cut);
      loaded = loader.Finish();
      return;
    }
    auto* loader = reinterpret_cast<loomfold::ScintillaLoader*>(static_cast<std::intptr_t>(
        editor.SendScintilla(Sci::SCI_CREATELOADER, static_cast<unsigned long>(reserve),
                           static_cast<long>(Sci::SC_DOCUMENTOPTION_STYLES_NONE |
                                             Sci::SC_DOCUMENTOPTION_TEXT_LARGE))));
    for (; bytes < total; bytes += file.size()) {
      loomfold::AddLoaderData(*loader, file.data(), static_cast<std::ptrdiff_t>(file.size()));
      index.Append(file);
    }
    document = loomfold::ConvertLoaderToDocument(*loader);
  });
  worker.join();
  std::printf("loaded %.0f MB on a worker in %.2f s\n", static_cast<double>(bytes) / 1048576.0,
              std::chrono::duration<double>(Clock::now() - load_start).count());
  QCoreApplication::processEvents();

  loomfold::bench::PerfControl("enable");
  Stopwatch watch;
  Send(editor, Sci::SCI_SETREADONLY, static_cast<unsigned long>(read_only_before));
  watch.Lap("SETREADONLY (run's end)");
  if (whole) {
    loomfold::SetLoadedDocument(editor, std::move(loaded));
    watch.Lap("SetLoadedDocument");
  } else {
    // The steps of SetLoadedDocument (no cuts here), one message at a time.
    const long code_page = Send(editor, Sci::SCI_GETCODEPAGE);
    const long eol_mode = Send(editor, Sci::SCI_GETEOLMODE);
    const long tab_width = Send(editor, Sci::SCI_GETTABWIDTH);
    const long indent = Send(editor, Sci::SCI_GETINDENT);
    const long use_tabs = Send(editor, Sci::SCI_GETUSETABS);
    const long read_only = Send(editor, Sci::SCI_GETREADONLY);
    watch.Lap("settings of the old");
    Send(editor, Sci::SCI_ANNOTATIONSETVISIBLE, Sci::ANNOTATION_HIDDEN);
    watch.Lap("ANNOTATIONSETVISIBLE");
    editor.SendScintilla(Sci::SCI_SETDOCPOINTER, 0UL, document);
    watch.Lap("SETDOCPOINTER");
    Send(editor, Sci::SCI_SETCODEPAGE, static_cast<unsigned long>(code_page));
    watch.Lap("SETCODEPAGE");
    Send(editor, Sci::SCI_SETEOLMODE, static_cast<unsigned long>(eol_mode));
    watch.Lap("SETEOLMODE");
    Send(editor, Sci::SCI_SETTABWIDTH, static_cast<unsigned long>(tab_width));
    watch.Lap("SETTABWIDTH");
    Send(editor, Sci::SCI_SETINDENT, static_cast<unsigned long>(indent));
    Send(editor, Sci::SCI_SETUSETABS, static_cast<unsigned long>(use_tabs));
    watch.Lap("SETINDENT, SETUSETABS");
    Send(editor, Sci::SCI_SETREADONLY, static_cast<unsigned long>(read_only));
    watch.Lap("SETREADONLY");
    editor.SendScintilla(Sci::SCI_RELEASEDOCUMENT, 0UL, document);
    watch.Lap("RELEASEDOCUMENT");
    Send(editor, Sci::SCI_SETREADONLY, 0);
    if (cut > 0 && cut < bytes) {
      const long mask = Send(editor, Sci::SCI_GETMODEVENTMASK);
      Send(editor, Sci::SCI_SETMODEVENTMASK, 0);
      Send(editor, Sci::SCI_DELETERANGE, static_cast<unsigned long>(bytes - cut), static_cast<long>(cut));
      Send(editor, Sci::SCI_SETMODEVENTMASK, static_cast<unsigned long>(mask));
      watch.Lap("DELETERANGE, reports off");
    }
    Send(editor, Sci::SCI_SETREADONLY, static_cast<unsigned long>(read_only));
    watch.Lap("SETREADONLY x2");
    Send(editor, Sci::SCI_SETUNDOCOLLECTION, 1);
    watch.Lap("SETUNDOCOLLECTION");
    Send(editor, Sci::SCI_EMPTYUNDOBUFFER);
    watch.Lap("EMPTYUNDOBUFFER");
    Send(editor, Sci::SCI_DOCUMENTSTART);
    watch.Lap("DOCUMENTSTART");
    loomfold::AdoptTextIndex(editor, std::move(index));
    watch.Lap("AdoptTextIndex");
  }
  emit editor.textChanged();
  watch.Lap("textChanged");
  editor.repaint();
  watch.Lap("first repaint");
  QCoreApplication::processEvents();
  watch.Lap("events after");
  editor.repaint();
  watch.Lap("second repaint");
  loomfold::bench::PerfControl("disable");
  if (type) {
    // One key at the end of the text and one at its start, as the editor
    // takes them with its reports on.
    Send(editor, Sci::SCI_SETREADONLY, 0);
    Send(editor, Sci::SCI_DOCUMENTEND);
    watch.Restart();
    editor.SendScintilla(Sci::SCI_ADDTEXT, 1UL, "x");
    watch.Lap("a key at the end");
    Send(editor, Sci::SCI_DOCUMENTSTART);
    watch.Restart();
    editor.SendScintilla(Sci::SCI_ADDTEXT, 1UL, "x");
    watch.Lap("a key at the start");
  }
  std::printf("lines %ld, length %ld\n", Send(editor, Sci::SCI_GETLINECOUNT), Send(editor, Sci::SCI_GETLENGTH));
  return 0;
}
