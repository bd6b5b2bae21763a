#include "output/text_output.h"

#include "output/encode_ahead.h"
#include "platform/codepage.h"
#include "platform/errors.h"
#include "platform/file_io.h"

namespace loomfold {

bool EncodedText::WriteTo(ContentSink& sink) const {
  return sink.Write(converter_.Preamble()) && WriteEncoded(utf8_, converter_, sink);
}

bool DescriptorSink::Write(std::span<const char> piece) {
  if (const int err = WriteAll(fd_, piece, written_); err != 0) {
    error_ = err;
    return false;
  }
  return true;
}

bool DescriptorSink::TakeBack(std::uint64_t size) {
  if (!TakeBackWritten(fd_, written_, size)) {
    taking_back_failed_ = true;
    return false;
  }
  written_ = size;
  return true;
}

WriteOutcome WriteOut(const OutputTarget& target, const ContentSource& content,
                      const ProgressCallback& progress) {
  if (!target.path.empty()) {
    ReplaceFile(target.path, content, progress);
    return WriteOutcome::kWritten;
  }
  DescriptorSink sink(target.fd);
  if (content.WriteTo(sink)) return WriteOutcome::kWritten;
  if (sink.taking_back_failed()) return WriteOutcome::kCannotTakeBack;
  throw WriteError(sink.error());
}

}  // namespace loomfold
