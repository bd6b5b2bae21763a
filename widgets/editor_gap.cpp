#include "widgets/editor_gap.h"

#include <Qsci/qsciscintillabase.h>

#include <QTimer>

#include <algorithm>

namespace loomfold {

namespace {

using Sci = QsciScintillaBase;

// A gap this close costs a key a fraction of a millisecond.
constexpr long kNear = 1L << 20;
// One slice of the walk: well under a millisecond of moving bytes.
constexpr long kSlice = 4L << 20;

long Send(Sci& editor, unsigned int message, unsigned long w = 0, long l = 0) {
  return editor.SendScintilla(message, w, l);
}

bool Near(Sci& editor) {
  const long gap = Send(editor, Sci::SCI_GETGAPPOSITION);
  const long caret = Send(editor, Sci::SCI_GETCURRENTPOS);
  return caret >= gap ? caret - gap <= kNear : gap - caret <= kNear;
}

class GapWalker final : public QObject {
 public:
  explicit GapWalker(Sci& editor) : QObject(&editor), editor_(editor) {
    step_.setSingleShot(true);
    step_.setInterval(0);
    connect(&step_, &QTimer::timeout, this, &GapWalker::Step);
    connect(&editor, &Sci::SCN_UPDATEUI, this, [this](int) {
      if (!step_.isActive() && !Near(editor_)) step_.start();
    });
  }

 private:
  void Step() {
    if (Send(editor_, Sci::SCI_GETREADONLY) != 0 || Near(editor_)) return;
    const long gap = Send(editor_, Sci::SCI_GETGAPPOSITION);
    const long caret = Send(editor_, Sci::SCI_GETCURRENTPOS);
    if (caret > gap) {
      // The buffer's gap only goes back a slice at a time; ahead, it goes to
      // the end at once, from where it walks back.
      (void)editor_.SendScintillaPtrResult(Sci::SCI_GETCHARACTERPOINTER);
    } else {
      // A range that spans the gap moves the gap to the range's start.
      const long from = std::max(caret, gap - kSlice);
      (void)Send(editor_, Sci::SCI_GETRANGEPOINTER, static_cast<unsigned long>(from), gap - from + 1);
    }
    if (!Near(editor_)) step_.start();
  }

  Sci& editor_;
  QTimer step_;
};

}  // namespace

void KeepGapNearCaret(QsciScintillaBase& editor) {
  for (QObject* child : editor.children()) {
    if (dynamic_cast<GapWalker*>(child) != nullptr) return;
  }
  new GapWalker(editor);
}

bool GapNearCaret(QsciScintillaBase& editor) { return Near(editor); }

std::string_view ReadWithoutMovingGap(QsciScintillaBase& editor, std::uint64_t position,
                                      std::size_t length, std::string& scratch) {
  if (length == 0) return {};
  const auto gap = static_cast<std::uint64_t>(Send(editor, Sci::SCI_GETGAPPOSITION));
  const auto range = [&editor](std::uint64_t from, std::uint64_t bytes) {
    return reinterpret_cast<const char*>(editor.SendScintilla(
        Sci::SCI_GETRANGEPOINTER, static_cast<unsigned long>(from), static_cast<long>(bytes)));
  };
  if (position >= gap || position + length <= gap) {
    const char* bytes = range(position, length);
    return bytes != nullptr ? std::string_view(bytes, length) : std::string_view();
  }
  const std::uint64_t first = gap - position;
  const char* before = range(position, first);
  const char* after = range(gap, length - first);
  if (before == nullptr || after == nullptr) return {};
  scratch.assign(before, static_cast<std::size_t>(first));
  scratch.append(after, static_cast<std::size_t>(length - first));
  return scratch;
}


SplitText TextInPlace(QsciScintillaBase& editor) {
  const auto length = static_cast<std::uint64_t>(Send(editor, Sci::SCI_GETLENGTH));
  const auto gap = std::min<std::uint64_t>(static_cast<std::uint64_t>(Send(editor, Sci::SCI_GETGAPPOSITION)), length);
  std::string unused;
  // Neither side spans the gap, so nothing is copied.
  return {ReadWithoutMovingGap(editor, 0, static_cast<std::size_t>(gap), unused),
          ReadWithoutMovingGap(editor, gap, static_cast<std::size_t>(length - gap), unused)};
}

}  // namespace loomfold
