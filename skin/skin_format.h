// Reading and writing Loomfold's skin data (the format is described in
// FORMAT.md beside this file).
#pragma once

#include "skin/skin.h"

#include <QByteArray>

#include <cstddef>
#include <memory>
#include <span>

namespace loomfold::skin {

enum class SkinError {
  kNone,            // the skin is complete and valid
  kTruncatedCount,  // the stream is shorter than its 4-byte count
  kCountMismatch,   // the count is larger (or smaller) than the bytes that follow it
  kTooLarge,        // more than kMaxSkinBytes of skin data
  kTruncatedHeader, // shorter than the 12-byte header
  kBadMagic,        // does not start with "LFSK"
  kUnknownVersion,  // a version other than 1
  kBadHeader,       // non-zero header flags, or no records / too many records
  kTruncatedRecord, // a record header or payload runs past the end
  kTrailingBytes,   // bytes left after the last record
  kUnknownRecord,   // unknown kind, id or state, or a non-zero reserved byte
  kDuplicateRecord, // the same kind, id and state twice
  kBadValue,        // wrong payload size, or a metric out of its range
  kBadImage,        // not a strict, complete PNG, or margins larger than the image
  kMissingRecord,   // a colour, metric or normal-state image that must be there is not
};

struct SkinParseResult {
  SkinError error = SkinError::kNone;
  std::size_t offset = 0;  // where in the input the error was found
  std::shared_ptr<const Skin> skin;  // set exactly when error is kNone
};

inline constexpr std::size_t kMaxSkinBytes = 16u << 20;
inline constexpr int kMaxSkinRecords = 4096;
inline constexpr int kMaxSkinImageSide = 512;

// Parses a SkinStream: a 32-bit little-endian byte count, then exactly that
// many bytes of skin data.
[[nodiscard]] SkinParseResult ParseSkinStream(std::span<const std::byte> stream);
// Parses skin data without the count.
[[nodiscard]] SkinParseResult ParseSkinData(std::span<const std::byte> data);

const char* SkinErrorName(SkinError error);

// Builds skin data record by record (the skin tool and the tests use it).
class SkinWriter {
 public:
  void Color(SkinColor color, SkinState state, QColor value);
  void Metric(SkinMetric metric, int value);
  // png is the encoded file; margins are the nine-slice margins.
  void Image(SkinElement element, SkinState state, const QByteArray& png, QMargins margins);
  // Appends a record as it stands, for tests that need malformed ones.
  void Raw(std::uint8_t kind, std::uint8_t id, std::uint8_t state, const QByteArray& payload);

  int RecordCount() const { return count_; }
  QByteArray Data(std::uint16_t version = 1) const;  // the skin data
  QByteArray Stream() const;                          // count + data

 private:
  QByteArray records_;
  int count_ = 0;
};

// Record kinds of the format.
inline constexpr std::uint8_t kRecordColor = 1;
inline constexpr std::uint8_t kRecordMetric = 2;
inline constexpr std::uint8_t kRecordImage = 3;

}  // namespace loomfold::skin
