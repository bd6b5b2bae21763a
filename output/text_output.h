// The one way merged text is written out: encoded ahead (encode_ahead.h),
// to a file that is replaced safely or to a descriptor that is already open
// (standard output).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/file_replace.h"

namespace loomfold {

class CodePageConverter;

// A text given whole, as the content of a file in the converter's code
// page: its preamble, then the text encoded by WriteEncoded, anew on every
// pass. The sink hears the progress in bytes of the text.
class EncodedText final : public ContentSource {
 public:
  EncodedText(std::string_view utf8, const CodePageConverter& converter) noexcept
      : utf8_(utf8), converter_(converter) {}
  bool WriteTo(ContentSink& sink) const override;

 private:
  std::string_view utf8_;
  const CodePageConverter& converter_;
};

// A descriptor written as the bytes come; a piece can be taken back only
// where it is a regular file.
class DescriptorSink final : public ContentSink {
 public:
  explicit DescriptorSink(int fd) : fd_(fd) {}
  bool Write(std::span<const char> piece) override;
  bool TakeBack(std::uint64_t size) override;
  bool taking_back_failed() const noexcept { return taking_back_failed_; }
  // Why the last write failed; 0 while none did.
  int error() const noexcept { return error_; }

 private:
  int fd_;
  std::uint64_t written_ = 0;
  int error_ = 0;
  bool taking_back_failed_ = false;
};

// Where the output goes: the file at path, or the open descriptor fd when
// path is empty.
struct OutputTarget {
  std::string path;
  int fd = -1;
};

// How a write out ended when it did not throw.
enum class WriteOutcome {
  kWritten,
  // The content took back a piece that a descriptor had taken already,
  // and the descriptor (a pipe) cannot give it back.
  kCannotTakeBack,
};

// Writes content to target: a file through ReplaceFile (and throws as it
// does), a descriptor as the bytes come (WriteError with the errno when a
// write fails, and what the content throws). progress as ReplaceFile's; a
// descriptor hears nothing of it.
WriteOutcome WriteOut(const OutputTarget& target, const ContentSource& content,
                      const ProgressCallback& progress = {});

}  // namespace loomfold
