// Where a file's bytes become its lines: the byte-order mark picks the
// decoder (platform/utf.h for UTF-8 and UTF-16, the code page's converter
// otherwise), then merge/line_join.h splits and rejoins the decoded text.
#include "merge/file_text.h"

#include "merge/line_join.h"
#include "platform/bom.h"
#include "platform/codepage.h"
#include "platform/file_io.h"
#include "platform/utf.h"

namespace loomfold {

FileText::FileText() : FileText(CodePageConverter::Ansi()) {}

FileText::FileText(const CodePageConverter& default_encoding)
    : default_encoding_(&default_encoding) {}

BufferEncoding FileText::GetBufferEncoding(std::span<const char> bytes) {
  const bom::Mark mark = bom::Detect(bytes);
  const std::size_t size = bom::Bytes(mark).size();
  switch (mark) {
    case bom::Mark::kUtf8:
      return {TextEncoding::kUtf8, size};
    case bom::Mark::kUtf16LE:
      return {TextEncoding::kUtf16LE, size};
    case bom::Mark::kUtf16BE:
      return {TextEncoding::kUtf16BE, size};
    case bom::Mark::kNone:
      break;
  }
  return {TextEncoding::kAnsi, 0};
}

void FileText::Clear() {
  text_.clear();
  line_count_ = 0;
}

void FileText::LoadFromFile(const std::string& path) {
  const ByteBuffer bytes = ReadWholeFile(path);
  LoadFromBytes(bytes.span());
}

void FileText::LoadFromBytes(std::span<const char> bytes) {
  const BufferEncoding found = GetBufferEncoding(bytes);
  const std::span<const char> body = bytes.subspan(found.preamble_size);
  encoding_ = found.encoding;

  std::string text;
  std::size_t count = 0;
  switch (found.encoding) {
    case TextEncoding::kUtf8:
      // Strict: one ill-formed byte and the file gives no text at all.
      if (utf::IsWellFormedUtf8(body)) count = JoinLines({body.data(), body.size()}, text);
      break;
    case TextEncoding::kUtf16LE:
    case TextEncoding::kUtf16BE: {
      std::string decoded;
      utf::AppendUtf16AsUtf8(body, found.encoding == TextEncoding::kUtf16BE, decoded);
      count = JoinLines(decoded, text);
      break;
    }
    case TextEncoding::kAnsi:
    case TextEncoding::kNone: {
      std::string decoded;
      default_encoding_->Decode(body, decoded);
      count = JoinLines(decoded, text);
      break;
    }
  }
  text_ = std::move(text);
  line_count_ = count;
}

std::string FileText::TakeTextWithLineBreak() {
  std::string taken = std::move(text_);
  taken.append(LineBreak);
  text_.clear();
  line_count_ = 0;
  return taken;
}

std::vector<std::string_view> FileText::Lines() const {
  std::vector<std::string_view> lines;
  lines.reserve(line_count_);
  std::string_view rest = text_;
  while (!rest.empty()) {
    const std::size_t cr = rest.find('\r');
    lines.push_back(rest.substr(0, cr));
    rest.remove_prefix(cr + LineBreak.size());
  }
  return lines;
}

}  // namespace loomfold
