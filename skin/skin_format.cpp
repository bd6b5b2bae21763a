/*
 * Turns skin bytes into a checked Skin and, in the other direction, builds such bytes record by
 * record. ParseSkinStream checks the byte count and hands the rest to ParseSkinData, which checks
 * the header, then walks the records in one pass and fills one Skin. Image records pass through
 * ValidPng, which verifies the chunks and the inflated size before Qt decodes the picture. The
 * first problem ends the parse with an error and an offset, and the half-filled Skin is dropped.
 * SkinWriter lays records out the same way but leaves ids, ranges and images unchecked.
 */
#include "skin/skin_format.h"

#include <QImage>

#include <zlib.h>

#include <array>
#include <cstring>
#include <limits>
#include <vector>

namespace loomfold::skin {
namespace {

constexpr std::size_t kHeaderBytes = 12;
// Kind, id, state and a zero byte, then a 32-bit payload length.
constexpr std::size_t kRecordHeaderBytes = 8;
constexpr std::size_t kImagePrefixBytes = 8;  // four 16-bit margins
constexpr std::uint16_t kVersion = 1;

// Skin numbers are little-endian and may start at any address, so they are put together byte by
// byte. The caller must have checked that four bytes are there.
std::uint32_t Le32(const std::byte* p) {
  return std::to_integer<std::uint32_t>(p[0]) | std::to_integer<std::uint32_t>(p[1]) << 8 |
         std::to_integer<std::uint32_t>(p[2]) << 16 | std::to_integer<std::uint32_t>(p[3]) << 24;
}
std::uint16_t Le16(const std::byte* p) {
  return static_cast<std::uint16_t>(std::to_integer<unsigned>(p[0]) |
                                    std::to_integer<unsigned>(p[1]) << 8);
}
// PNG stores its chunk lengths, sizes and CRCs big-endian, unlike the skin data around it.
std::uint32_t Be32(const std::byte* p) {
  return std::to_integer<std::uint32_t>(p[0]) << 24 | std::to_integer<std::uint32_t>(p[1]) << 16 |
         std::to_integer<std::uint32_t>(p[2]) << 8 | std::to_integer<std::uint32_t>(p[3]);
}

// The null skin keeps the rule that a result carries a skin exactly when its error is kNone.
SkinParseResult Fail(SkinError error, std::size_t offset) { return {error, offset, nullptr}; }

// The size of the filtered image data that a non-interlaced PNG's IDAT
// chunks must inflate to, or 0 for a header that is not allowed.
std::size_t RawImageBytes(std::uint32_t width, std::uint32_t height, unsigned depth,
                          unsigned color_type) {
  unsigned channels = 0;
  bool depth_ok = false;
  switch (color_type) {
    case 0: channels = 1; depth_ok = depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16; break;
    case 2: channels = 3; depth_ok = depth == 8 || depth == 16; break;
    case 3: channels = 1; depth_ok = depth == 1 || depth == 2 || depth == 4 || depth == 8; break;
    case 4: channels = 2; depth_ok = depth == 8 || depth == 16; break;
    case 6: channels = 4; depth_ok = depth == 8 || depth == 16; break;
    default: return 0;
  }
  // Zero can stand for "not allowed" because an accepted header has at least one row of at least
  // two bytes.
  if (!depth_ok) return 0;
  const std::size_t row_bits = std::size_t{width} * channels * depth;
  // Each row is rounded up to whole bytes and has one filter byte in front. A 10-pixel row at 1
  // bit takes (10 + 7) / 8 + 1 = 3 bytes. At the largest side, 512, with four 16-bit channels, the
  // total is 512 * 4097 = 2097664 bytes, which bounds the buffer in InflatesTo.
  return std::size_t{height} * ((row_bits + 7) / 8 + 1);
}

bool InflatesTo(const std::vector<std::byte>& compressed, std::size_t expected) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  std::vector<unsigned char> out(expected + 1);  // one spare byte catches excess output
  z.next_in = reinterpret_cast<Bytef*>(const_cast<std::byte*>(compressed.data()));
  z.avail_in = static_cast<uInt>(compressed.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  // One call has all the input and all the room it may use, so Z_FINISH must reach the end of the
  // stream at once. A stream one byte too long ends with total_out at expected + 1; a longer one
  // runs out of room and does not return Z_STREAM_END.
  const int rc = inflate(&z, Z_FINISH);
  // The avail_in test refuses bytes left over after the end of the zlib stream.
  const bool ok = rc == Z_STREAM_END && z.total_out == expected && z.avail_in == 0;
  // Frees zlib's state on success and failure alike, so the verdict is taken first.
  inflateEnd(&z);
  return ok;
}

// A PNG as strict as we write them: signature, IHDR first, chunk lengths
// and CRCs that hold, only known critical chunks, non-interlaced, image
// data that inflates to exactly the size the header gives, IEND last and
// nothing after it. Decoding is then left to Qt.
bool ValidPng(std::span<const std::byte> png, QImage& decoded) {
  static constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (png.size() < 8 || std::memcmp(png.data(), kSignature, 8) != 0) return false;
  std::size_t pos = 8;
  bool seen_header = false, seen_end = false;
  std::uint32_t width = 0, height = 0;
  std::size_t raw_bytes = 0;
  std::vector<std::byte> idat;
  bool idat_done = false;
  while (pos < png.size()) {
    // Twelve bytes is the smallest chunk: length, type and CRC with no data. This test must come
    // first, since the subtraction of 12 below would wrap around with fewer bytes left.
    if (seen_end || png.size() - pos < 12) return false;
    const std::uint32_t length = Be32(png.data() + pos);
    // The length is compared with what is left rather than added to pos, so a huge value cannot
    // overflow.
    if (length > png.size() - pos - 12) return false;
    const std::byte* type = png.data() + pos + 4;
    const std::byte* data = type + 4;
    for (int i = 0; i < 4; ++i) {
      const auto c = std::to_integer<unsigned char>(type[i]);
      if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
    }
    // A chunk's CRC covers the four type bytes and the data but not the length field, hence length
    // + 4.
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(type), length + 4);
    if (crc != Be32(data + length)) return false;
    const std::string_view name(reinterpret_cast<const char*>(type), 4);
    if (!seen_header) {
      if (name != "IHDR" || length != 13) return false;
      width = Be32(data);
      height = Be32(data + 4);
      const auto depth = std::to_integer<unsigned>(data[8]);
      const auto color_type = std::to_integer<unsigned>(data[9]);
      // The side limit is applied before RawImageBytes, so a header cannot ask for a huge inflate
      // buffer.
      if (width < 1 || height < 1 || width > kMaxSkinImageSide || height > kMaxSkinImageSide)
        return false;
      if (data[10] != std::byte{0} || data[11] != std::byte{0} || data[12] != std::byte{0})
        return false;  // compression, filter method, no interlace
      raw_bytes = RawImageBytes(width, height, depth, color_type);
      if (raw_bytes == 0) return false;
      seen_header = true;
    } else if (name == "IHDR") {
      return false;
    } else if (name == "IDAT") {
      if (idat_done) return false;  // IDAT chunks must follow each other
      idat.insert(idat.end(), data, data + length);
    } else if (name == "IEND") {
      if (length != 0) return false;
      seen_end = true;
    } else if (name != "PLTE" && (std::to_integer<unsigned>(type[0]) & 0x20) == 0) {
      return false;  // an unknown critical chunk
    }
    // The first other chunk after image data closes the run, so a later IDAT fails above.
    if (!idat.empty() && name != "IDAT") idat_done = true;
    pos += std::size_t{length} + 12;
  }
  if (!seen_end || idat.empty() || !InflatesTo(idat, raw_bytes)) return false;
  QImage image;
  if (!image.loadFromData(reinterpret_cast<const uchar*>(png.data()),
                          static_cast<int>(png.size()), "PNG"))
    return false;
  // Qt's decoded size must agree with the IHDR that the limits were checked against.
  if (image.width() != static_cast<int>(width) || image.height() != static_cast<int>(height))
    return false;
  decoded = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  return !decoded.isNull();
}

// Each kind has its own id range, so the same id can be valid for one kind and unknown for
// another.
bool KnownId(std::uint8_t kind, std::uint8_t id) {
  switch (kind) {
    case kRecordColor: return id < kSkinColorCount;
    case kRecordMetric: return id < kSkinMetricCount;
    case kRecordImage: return id < kSkinElementCount;
    default: return false;
  }
}

}  // namespace

SkinParseResult ParseSkinStream(std::span<const std::byte> stream) {
  if (stream.size() < 4) return Fail(SkinError::kTruncatedCount, 0);
  const std::uint32_t count = Le32(stream.data());
  if (count != stream.size() - 4) return Fail(SkinError::kCountMismatch, 0);
  SkinParseResult result = ParseSkinData(stream.subspan(4));
  // ParseSkinData counts from the start of its own span. Adding the four count bytes makes the
  // offset one into the whole stream: an unknown version, at 4 in the data, is reported at 8.
  if (result.error != SkinError::kNone) result.offset += 4;
  return result;
}

SkinParseResult ParseSkinData(std::span<const std::byte> data) {
  if (data.size() > kMaxSkinBytes) return Fail(SkinError::kTooLarge, 0);
  // The fixed-position header reads below rely on this length check.
  if (data.size() < kHeaderBytes) return Fail(SkinError::kTruncatedHeader, 0);
  if (std::memcmp(data.data(), "LFSK", 4) != 0) return Fail(SkinError::kBadMagic, 0);
  if (Le16(data.data() + 4) != kVersion) return Fail(SkinError::kUnknownVersion, 4);
  if (Le16(data.data() + 6) != 0) return Fail(SkinError::kBadHeader, 6);
  const std::uint32_t records = Le32(data.data() + 8);
  if (records == 0 || records > kMaxSkinRecords) return Fail(SkinError::kBadHeader, 8);

  auto skin = std::make_shared<Skin>();
  // seen[kind][id][state]
  std::array<std::array<std::array<bool, kSkinStateCount>, 256>, 4> seen{};
  std::size_t pos = kHeaderBytes;
  for (std::uint32_t r = 0; r < records; ++r) {
    // Errors inside a record point at its first byte, even after pos has moved on to the payload.
    const std::size_t at = pos;
    if (data.size() - pos < kRecordHeaderBytes) return Fail(SkinError::kTruncatedRecord, at);
    const auto kind = std::to_integer<std::uint8_t>(data[pos]);
    const auto id = std::to_integer<std::uint8_t>(data[pos + 1]);
    const auto state = std::to_integer<std::uint8_t>(data[pos + 2]);
    const auto reserved = std::to_integer<std::uint8_t>(data[pos + 3]);
    const std::uint32_t length = Le32(data.data() + pos + 4);
    pos += kRecordHeaderBytes;
    if (length > data.size() - pos) return Fail(SkinError::kTruncatedRecord, at);
    // This must precede the use of seen: it limits kind to 1 to 3 and state to below
    // kSkinStateCount, which keeps the indexes inside the array. Metrics have no states, so theirs
    // must be 0.
    if (!KnownId(kind, id) || state >= kSkinStateCount || reserved != 0 ||
        (kind == kRecordMetric && state != 0))
      return Fail(SkinError::kUnknownRecord, at);
    if (seen[kind][id][state]) return Fail(SkinError::kDuplicateRecord, at);
    seen[kind][id][state] = true;
    const std::span<const std::byte> payload = data.subspan(pos, length);
    // pos moves past the payload before the switch, so the next record starts where the length
    // says, whatever the kind.
    pos += length;

    switch (kind) {
      case kRecordColor: {
        if (length != 4) return Fail(SkinError::kBadValue, at);
        const auto c = [&](int i) { return std::to_integer<int>(payload[i]); };
        skin->SetColor(static_cast<SkinColor>(id), static_cast<SkinState>(state),
                       QColor(c(0), c(1), c(2), c(3)));
        break;
      }
      case kRecordMetric: {
        if (length != 2) return Fail(SkinError::kBadValue, at);
        const int value = Le16(payload.data());
        // The 16-bit value is unsigned, so the range is what limits it; both ends are allowed.
        const SkinMetricRange range = MetricRange(static_cast<SkinMetric>(id));
        if (value < range.min || value > range.max) return Fail(SkinError::kBadValue, at);
        skin->SetMetric(static_cast<SkinMetric>(id), value);
        break;
      }
      case kRecordImage: {
        if (length < kImagePrefixBytes) return Fail(SkinError::kBadValue, at);
        const QMargins margins(Le16(payload.data()), Le16(payload.data() + 2),
                               Le16(payload.data() + 4), Le16(payload.data() + 6));
        QImage image;
        if (!ValidPng(payload.subspan(kImagePrefixBytes), image))
          return Fail(SkinError::kBadImage, at);
        // Margins may meet but not overlap. In an image 20 pixels wide, 10 and 10 pass, while 10
        // and 11 fail.
        if (margins.left() + margins.right() > image.width() ||
            margins.top() + margins.bottom() > image.height())
          return Fail(SkinError::kBadImage, at);
        skin->SetImage(static_cast<SkinElement>(id), static_cast<SkinState>(state),
                       SkinImage{image, margins});
        break;
      }
    }
  }
  if (pos != data.size()) return Fail(SkinError::kTrailingBytes, pos);

  // State 0 is the one each colour and image must have; other states may be left out of the data.
  for (int c = 0; c < kSkinColorCount; ++c)
    if (!seen[kRecordColor][c][0]) return Fail(SkinError::kMissingRecord, pos);
  for (int m = 0; m < kSkinMetricCount; ++m)
    if (!seen[kRecordMetric][m][0]) return Fail(SkinError::kMissingRecord, pos);
  for (int e = 0; e < kSkinElementCount; ++e)
    if (!seen[kRecordImage][e][0]) return Fail(SkinError::kMissingRecord, pos);
  return {SkinError::kNone, 0, std::move(skin)};
}

const char* SkinErrorName(SkinError error) {
  // With no default label, a compiler that checks switches can point out a new error that has no
  // name here.
  switch (error) {
    case SkinError::kNone: return "none";
    case SkinError::kTruncatedCount: return "truncated count";
    case SkinError::kCountMismatch: return "count mismatch";
    case SkinError::kTooLarge: return "too large";
    case SkinError::kTruncatedHeader: return "truncated header";
    case SkinError::kBadMagic: return "bad magic";
    case SkinError::kUnknownVersion: return "unknown version";
    case SkinError::kBadHeader: return "bad header";
    case SkinError::kTruncatedRecord: return "truncated record";
    case SkinError::kTrailingBytes: return "trailing bytes";
    case SkinError::kUnknownRecord: return "unknown record";
    case SkinError::kDuplicateRecord: return "duplicate record";
    case SkinError::kBadValue: return "bad value";
    case SkinError::kBadImage: return "bad image";
    case SkinError::kMissingRecord: return "missing record";
  }
  return "?";
}

namespace {
// Keeps the low 16 bits, so a value has to lie between 0 and 65535 to be read back unchanged.
void PutLe16(QByteArray& out, unsigned v) {
  out.append(static_cast<char>(v & 0xff));
  out.append(static_cast<char>((v >> 8) & 0xff));
}
void PutLe32(QByteArray& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.append(static_cast<char>((v >> (8 * i)) & 0xff));
}
}  // namespace

// Every record is written through here. A metric with id 0 and value 16 becomes 02 00 00 00,
// length 02 00 00 00, payload 10 00: ten bytes in all.
void SkinWriter::Raw(std::uint8_t kind, std::uint8_t id, std::uint8_t state,
                     const QByteArray& payload) {
  records_.append(static_cast<char>(kind));
  records_.append(static_cast<char>(id));
  records_.append(static_cast<char>(state));
  records_.append('\0');
  PutLe32(records_, static_cast<std::uint32_t>(payload.size()));
  records_.append(payload);
  ++count_;
}

void SkinWriter::Color(SkinColor color, SkinState state, QColor value) {
  QByteArray payload;
  payload.append(static_cast<char>(value.red()));
  payload.append(static_cast<char>(value.green()));
  payload.append(static_cast<char>(value.blue()));
  payload.append(static_cast<char>(value.alpha()));
  Raw(kRecordColor, static_cast<std::uint8_t>(color), static_cast<std::uint8_t>(state), payload);
}

void SkinWriter::Metric(SkinMetric metric, int value) {
  QByteArray payload;
  PutLe16(payload, static_cast<unsigned>(value));
  Raw(kRecordMetric, static_cast<std::uint8_t>(metric), 0, payload);
}

void SkinWriter::Image(SkinElement element, SkinState state, const QByteArray& png,
                       QMargins margins) {
  // The order left, top, right, bottom must match the order in which ParseSkinData builds its
  // QMargins.
  QByteArray payload;
  PutLe16(payload, static_cast<unsigned>(margins.left()));
  PutLe16(payload, static_cast<unsigned>(margins.top()));
  PutLe16(payload, static_cast<unsigned>(margins.right()));
  PutLe16(payload, static_cast<unsigned>(margins.bottom()));
  payload.append(png);
  Raw(kRecordImage, static_cast<std::uint8_t>(element), static_cast<std::uint8_t>(state), payload);
}

// The header is made on each call from the current count, so more records can be added afterwards.
// ParseSkinData accepts version 1 alone.
QByteArray SkinWriter::Data(std::uint16_t version) const {
  QByteArray out("LFSK");
  PutLe16(out, version);
  PutLe16(out, 0);
  PutLe32(out, static_cast<std::uint32_t>(count_));
  out.append(records_);
  return out;
}

QByteArray SkinWriter::Stream() const {
  const QByteArray data = Data();
  QByteArray out;
  // The count leaves out its own four bytes. A header of 12 bytes and one metric record of 10 give
  // a count of 22 and a stream of 26 bytes.
  PutLe32(out, static_cast<std::uint32_t>(data.size()));
  out.append(data);
  return out;
}

}  // namespace loomfold::skin
