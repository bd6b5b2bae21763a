// The skin data reader: the built-in skin, fallbacks, and a table of
// malformed data that must give no skin (and never crash).
#include "skin/options.h"
#include "skin/skin_format.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <zlib.h>

#include <functional>
#include <random>

using namespace loomfold::skin;

namespace {

// Builds skin streams in memory and checks that the reader accepts complete ones and reports the
// right error for damaged ones. Builder drives a SkinWriter through the colours, metrics and
// images in order, and its hooks let a test add, drop or alter single records. Damage goes in at
// one of three depths: the four-byte count, the skin data, or the PNG inside an image record. The
// layers around it are then made consistent again, with WithCount for the count and FixCrc for a
// chunk, so that the reader gets as far as the fault under test. Bytes only views its array, so
// the array must outlive the call.
std::span<const std::byte> Bytes(const QByteArray& bytes) {
  return {reinterpret_cast<const std::byte*>(bytes.constData()), static_cast<std::size_t>(bytes.size())};
}

QByteArray Png(int width, int height, QColor color = Qt::red) {
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(color);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

quint32 Be32(const QByteArray& b, qsizetype at) {
  // The casts through uchar matter where char is signed: a byte such as 0x90 would otherwise widen
  // to 0xffffff90 and overwrite the higher bytes in the OR. The bytes 00 00 01 2c give 300.
  return quint32(uchar(b[at])) << 24 | quint32(uchar(b[at + 1])) << 16 | quint32(uchar(b[at + 2])) << 8 |
         quint32(uchar(b[at + 3]));
}
// PNG stores its numbers with the high byte first, so this one is for chunk lengths, sizes and
// CRCs. The caller makes sure that four bytes exist at the offset; the array is not grown.
void PutBe32(QByteArray& b, qsizetype at, quint32 v) {
  for (int i = 0; i < 4; ++i) b[at + i] = char((v >> (24 - 8 * i)) & 0xff);
}
// The skin's own count and length fields have the low byte first: 300 is written as 2c 01 00 00.
// Using the PNG variant here would turn a small count into a huge one.
void PutLe32(QByteArray& b, qsizetype at, quint32 v) {
  for (int i = 0; i < 4; ++i) b[at + i] = char((v >> (8 * i)) & 0xff);
}

// Where the chunk of the given type starts (its length field), or -1.
qsizetype FindChunk(const QByteArray& png, const char* type) {
  // Chunks start after the eight-byte PNG signature.
  qsizetype pos = 8;
  // Twelve bytes are the smallest chunk: length, type and CRC with no data. The bound keeps the
  // reads of type and length inside the array.
  while (pos + 12 <= png.size()) {
    if (png.mid(pos + 4, 4) == type) return pos;
    pos += 12 + qsizetype(Be32(png, pos));
  }
  return -1;
}

// Recomputes the CRC of the chunk at pos, so that only the change we made is wrong.
void FixCrc(QByteArray& png, qsizetype pos) {
  const quint32 length = Be32(png, pos);
  // A chunk's CRC covers its type and data but not its length field, hence the start at pos + 4
  // and the four extra bytes. For the header chunk at 8 with 13 data bytes, that is 17 bytes from
  // offset 12, and the CRC goes to offset 29.
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(png.constData() + pos + 4), length + 4);
  PutBe32(png, pos + 8 + length, quint32(crc));
}

// A complete skin: every colour, metric and element, small images.
struct Builder {
  // Called ahead of each regular record with that record's kind and id, even when skip then leaves
  // the record out. Using both hooks on one id therefore replaces a record in place.
  std::function<void(SkinWriter&, int kind, int id)> before;  // may add records
  std::function<bool(int kind, int id)> skip;                 // leaves a record out
  std::function<QByteArray(int id, QByteArray png)> image;    // changes an image
  std::function<QMargins(int id)> margins;

  QByteArray Data(std::uint16_t version = 1) const { return Write().Data(version); }
  QByteArray Stream() const { return Write().Stream(); }

  // Each call builds a fresh writer, so a test may append records to the result or ask it for
  // RecordCount without affecting other streams. Hooks that are unset are passed over; the
  // defaults give a skin that parses.
  SkinWriter Write() const {
    SkinWriter w;
    for (int c = 0; c < kSkinColorCount; ++c) {
      if (before) before(w, kRecordColor, c);
      if (skip && skip(kRecordColor, c)) continue;
      // The red part tells the colours apart, so a mixed-up id shows: colour 3 is (30, 20, 30).
      // QColor takes parts up to 255, which this formula keeps to for ids up to 25.
      w.Color(SkinColor(c), SkinState::kNormal, QColor(10 * c, 20, 30));
    }
    for (int m = 0; m < kSkinMetricCount; ++m) {
      if (before) before(w, kRecordMetric, m);
      if (skip && skip(kRecordMetric, m)) continue;
      // The smallest allowed value also tests the lower end of each range as inclusive.
      w.Metric(SkinMetric(m), MetricRange(SkinMetric(m)).min);
    }
    for (int e = 0; e < kSkinElementCount; ++e) {
      if (before) before(w, kRecordImage, e);
      if (skip && skip(kRecordImage, e)) continue;
      QByteArray png = Png(6, 6);
      if (image) png = image(e, png);
      w.Image(SkinElement(e), SkinState::kNormal, png, margins ? margins(e) : QMargins(2, 2, 2, 2));
    }
    return w;
  }
};

// The stream is a function, not bytes, so that images are encoded when the test asks for them and
// not while the static table is being set up.
struct BadCase {
  const char* name;
  std::function<QByteArray()> stream;
  SkinError error;
};

// Puts a correct count in front of the data: ten bytes of data become 0a 00 00 00 and the ten
// bytes. Without it, a change in length would end in kCountMismatch before the data is looked at.
QByteArray WithCount(const QByteArray& data) {
  QByteArray out(4, '\0');
  PutLe32(out, 0, quint32(data.size()));
  return out + data;
}

// The byte offset of the first image record's PNG in Builder data.
QByteArray ChangeFirstPng(const std::function<QByteArray(QByteArray)>& change) {
  Builder b;
  // Only element 0 gets the changed PNG. The change runs before the record is written, so record
  // length, record count and stream count all fit the new bytes and only the image itself can be
  // at fault.
  b.image = [&](int id, QByteArray png) { return id == 0 ? change(png) : png; };
  return b.Stream();
}

const BadCase kBadCases[] = {
    {"empty stream", [] { return QByteArray(); }, SkinError::kTruncatedCount},
    {"three bytes", [] { return QByteArray("\x10\0\0", 3); }, SkinError::kTruncatedCount},
    {"count larger than the bytes",
     [] {
       QByteArray s = Builder().Stream();
       // The count covers the data without its own four bytes, so size - 4 would be right and this
       // is one too many. The case for a smaller count uses size - 5, one too few.
       PutLe32(s, 0, quint32(s.size() - 4 + 1));
       return s;
     },
     SkinError::kCountMismatch},
    {"count far larger than the bytes",
     [] {
       QByteArray s = Builder().Stream();
       PutLe32(s, 0, 0xffffffffu);
       return s;
     },
     SkinError::kCountMismatch},
    {"count smaller than the bytes",
     [] {
       QByteArray s = Builder().Stream();
       PutLe32(s, 0, quint32(s.size() - 5));
       return s;
     },
     SkinError::kCountMismatch},
    {"stream cut short", [] { return Builder().Stream().chopped(1); }, SkinError::kCountMismatch},
    {"zero count", [] { return QByteArray(4, '\0'); }, SkinError::kTruncatedHeader},
    {"truncated header", [] { return WithCount(Builder().Data().left(11)); }, SkinError::kTruncatedHeader},
    {"bad magic",
     [] {
       QByteArray d = Builder().Data();
       d[0] = 'X';
       return WithCount(d);
     },
     SkinError::kBadMagic},
    {"unknown version 2", [] { return WithCount(Builder().Data(2)); }, SkinError::kUnknownVersion},
    {"unknown version 0", [] { return WithCount(Builder().Data(0)); }, SkinError::kUnknownVersion},
    {"header flags",
     [] {
       QByteArray d = Builder().Data();
       // The header is twelve bytes: the magic at its start, the flags at byte 6 and the record
       // count at byte 8. Records follow from byte 12.
       d[6] = 1;
       return WithCount(d);
     },
     SkinError::kBadHeader},
    {"no records",
     [] {
       // Keeps the whole header but no record, and sets the count to 0 to match. The refusal is
       // thus for an empty skin and not for a count that disagrees with the data.
       QByteArray d = Builder().Data().left(12);
       PutLe32(d, 8, 0);
       return WithCount(d);
     },
     SkinError::kBadHeader},
    {"too many records",
     [] {
       QByteArray d = Builder().Data();
       PutLe32(d, 8, kMaxSkinRecords + 1);
       return WithCount(d);
     },
     SkinError::kBadHeader},
    {"more records counted than there are",
     [] {
       QByteArray d = Builder().Data();
       PutLe32(d, 8, quint32(Builder().Write().RecordCount() + 1));
       return WithCount(d);
     },
     SkinError::kTruncatedRecord},
    {"fewer records counted than there are",
     [] {
       QByteArray d = Builder().Data();
       PutLe32(d, 8, quint32(Builder().Write().RecordCount() - 1));
       return WithCount(d);
     },
     SkinError::kTrailingBytes},
    {"record length past the end",
     [] {
       QByteArray d = Builder().Data();
       // The first record starts at 12 and its length field is four bytes in. The value is the
       // largest positive 32-bit integer, so an end computed as offset plus length in 32 bits
       // would overflow.
       PutLe32(d, 12 + 4, 0x7fffffff);
       return WithCount(d);
     },
     SkinError::kTruncatedRecord},
    {"record header cut",
     [] {
       Builder b;
       SkinWriter w = b.Write();
       // Three bytes are too few for a record's header. The record count is raised by one as well,
       // since the reader would otherwise report them as trailing bytes.
       QByteArray d = w.Data() + QByteArray("\x01\x00\x00", 3);
       PutLe32(d, 8, quint32(w.RecordCount() + 1));
       return WithCount(d);
     },
     SkinError::kTruncatedRecord},
    {"unknown kind",
     [] {
       Builder b;
       b.before = [](SkinWriter& w, int kind, int id) {
         if (kind == kRecordColor && id == 0) w.Raw(9, 0, 0, QByteArray(4, 'x'));
       };
       return b.Stream();
     },
     SkinError::kUnknownRecord},
    {"unknown colour id",
     [] {
       Builder b;
       b.before = [](SkinWriter& w, int kind, int id) {
         if (kind == kRecordColor && id == 0) w.Raw(kRecordColor, kSkinColorCount, 0, QByteArray(4, 'x'));
       };
       return b.Stream();
     },
     SkinError::kUnknownRecord},
    {"unknown element id",
     [] {
       Builder b;
       b.before = [](SkinWriter& w, int kind, int id) {
         if (kind == kRecordImage && id == 0)
           w.Image(SkinElement(kSkinElementCount), SkinState::kNormal, Png(4, 4), {});
       };
       return b.Stream();
     },
     SkinError::kUnknownRecord},
    {"unknown state",
     [] {
       Builder b;
       b.before = [](SkinWriter& w, int kind, int id) {
         // Colour 0 exists, so the state alone is at fault; 4 is the first value past the known
         // states.
         if (kind == kRecordColor && id == 0) w.Raw(kRecordColor, 0, 4, QByteArray(4, 'x'));
       };
       return b.Stream();
     },
     SkinError::kUnknownRecord},
    {"metric with a state",
     [] {
       Builder b;
       b.before = [](SkinWriter& w, int kind, int id) {
         if (kind == kRecordMetric && id == 0) w.Raw(kRecordMetric, 0, 1, QByteArray(2, '\0'));
       };
       return b.Stream();
     },
     SkinError::kUnknownRecord},
    {"reserved byte set",
     [] {
       QByteArray d = Builder().Data();
       // The first record starts at 12 and its fourth byte must be zero.
       d[12 + 3] = 1;
       return WithCount(d);
     },
     SkinError::kUnknownRecord},
    {"duplicate colour",
     [] {
       Builder b;
       b.before = [](SkinWriter& w, int kind, int id) {
         // Added ahead of the first metric, when the loop has already written colour 0, so this
         // copy is the second one.
         if (kind == kRecordMetric && id == 0) w.Color(SkinColor(0), SkinState::kNormal, Qt::black);
       };
       return b.Stream();
     },
     SkinError::kDuplicateRecord},
    {"colour of three bytes",
     [] {
       Builder b;
       // The regular colour 1 is left out so that the three-byte record is the only one with that
       // id, and its length is what gets refused.
       b.skip = [](int kind, int id) { return kind == kRecordColor && id == 1; };
       b.before = [](SkinWriter& w, int kind, int id) {
         if (kind == kRecordColor && id == 1) w.Raw(kRecordColor, 1, 0, QByteArray(3, 'x'));
       };
       return b.Stream();
     },
     SkinError::kBadValue},
    {"metric out of range",
     [] {
       Builder b;
       b.skip = [](int kind, int id) { return kind == kRecordMetric && id == int(SkinMetric::kTitleHeight); };
       b.before = [](SkinWriter& w, int kind, int id) {
         // The value 65 lies just above the allowed range, whose lower end is the 16 that
         // CompleteSkinParses expects.
         if (kind == kRecordMetric && id == int(SkinMetric::kTitleHeight)) w.Metric(SkinMetric::kTitleHeight, 65);
       };
       return b.Stream();
     },
     SkinError::kBadValue},
    {"image payload shorter than its margins",
     [] {
       Builder b;
       b.skip = [](int kind, int id) { return kind == kRecordImage && id == 0; };
       b.before = [](SkinWriter& w, int kind, int id) {
         if (kind == kRecordImage && id == 0) w.Raw(kRecordImage, 0, 0, QByteArray(7, '\0'));
       };
       return b.Stream();
     },
     SkinError::kBadValue},
    {"truncated image", [] { return ChangeFirstPng([](QByteArray png) { return png.chopped(10); }); },
     SkinError::kBadImage},
    {"image cut in its data",
     [] { return ChangeFirstPng([](QByteArray png) { return png.left(FindChunk(png, "IDAT") + 12); }); },
     SkinError::kBadImage},
    {"not a png", [] { return ChangeFirstPng([](QByteArray) { return QByteArray("GIF89a not a png"); }); },
     SkinError::kBadImage},
    {"empty image", [] { return ChangeFirstPng([](QByteArray) { return QByteArray(); }); }, SkinError::kBadImage},
    {"bad png signature",
     [] {
       return ChangeFirstPng([](QByteArray png) {
         png[1] = 'Q';
         return png;
       });
     },
     SkinError::kBadImage},
    {"bad chunk crc",
     [] {
       return ChangeFirstPng([](QByteArray png) {
         const qsizetype idat = FindChunk(png, "IDAT");
         png[idat + 8] = char(png[idat + 8] ^ 0x01);
         return png;
       });
     },
     SkinError::kBadImage},
    {"corrupt image data with a good crc",
     [] {
       return ChangeFirstPng([](QByteArray png) {
         const qsizetype idat = FindChunk(png, "IDAT");
         // Starts two bytes into the chunk's data, past the zlib header, so the damage sits in the
         // compressed stream. With the CRC renewed, only decoding the image can reveal it.
         for (int i = 10; i < 14; ++i) png[idat + i] = char(png[idat + i] ^ 0x5a);
         FixCrc(png, idat);
         return png;
       });
     },
     SkinError::kBadImage},
    {"image larger than allowed",
     [] { return ChangeFirstPng([](QByteArray) { return Png(kMaxSkinImageSide + 1, 2); }); },
     SkinError::kBadImage},
    {"interlaced image",
     [] {
       return ChangeFirstPng([](QByteArray png) {
         // The header chunk starts at 8 and its data at 16; byte 12 of that data is the interlace
         // method. The CRC is renewed so that the method is what gets refused.
         png[8 + 8 + 12] = 1;
         FixCrc(png, 8);
         return png;
       });
     },
     SkinError::kBadImage},
    {"header size lies",
     [] {
       return ChangeFirstPng([](QByteArray png) {
         PutBe32(png, 8 + 8, 7);  // width 7, data for 6
         FixCrc(png, 8);
         return png;
       });
     },
     SkinError::kBadImage},
    {"bytes after the image end",
     [] { return ChangeFirstPng([](QByteArray png) { return png + QByteArray("tail"); }); },
     SkinError::kBadImage},
    {"no end chunk",
     [] { return ChangeFirstPng([](QByteArray png) { return png.left(FindChunk(png, "IEND")); }); },
     SkinError::kBadImage},
    {"margins wider than the image",
     [] {
       Builder b;
       // Left 4 and right 3 make 7, more than the image's width of 6, though each fits alone. The
       // other elements get empty margins.
       b.margins = [](int id) { return id == 3 ? QMargins(4, 0, 3, 0) : QMargins(); };
       return b.Stream();
     },
     SkinError::kBadImage},
    {"missing colour",
     [] {
       Builder b;
       b.skip = [](int kind, int id) { return kind == kRecordColor && id == kSkinColorCount - 1; };
       return b.Stream();
     },
     SkinError::kMissingRecord},
    {"missing metric",
     [] {
       Builder b;
       b.skip = [](int kind, int id) { return kind == kRecordMetric && id == 0; };
       return b.Stream();
     },
     SkinError::kMissingRecord},
    {"missing normal image",
     [] {
       Builder b;
       b.skip = [](int kind, int id) { return kind == kRecordImage && id == int(SkinElement::kMenuIconClose); };
       b.before = [](SkinWriter& w, int kind, int id) {
         // A hover image alone is not enough: states fall back towards normal, so normal itself
         // has to be stored.
         if (kind == kRecordImage && id == int(SkinElement::kMenuIconClose))
           w.Image(SkinElement::kMenuIconClose, SkinState::kHover, Png(4, 4), {});
       };
       return b.Stream();
     },
     SkinError::kMissingRecord},
};

}  // namespace

TEST(SkinFormat, CompleteSkinParses) {
  // The stream is a temporary that ends with this statement, so whatever the checks below read
  // must be held by the result itself.
  const SkinParseResult result = ParseSkinStream(Bytes(Builder().Stream()));
  ASSERT_EQ(result.error, SkinError::kNone) << SkinErrorName(result.error) << " at " << result.offset;
  ASSERT_TRUE(result.skin);
  EXPECT_EQ(result.skin->Color(SkinColor(3)), QColor(30, 20, 30));
  EXPECT_EQ(result.skin->Metric(SkinMetric::kTitleHeight), 16);
  const SkinImage* image = result.skin->Image(SkinElement::kButton, SkinState::kNormal);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->image.size(), QSize(6, 6));
  EXPECT_EQ(image->margins, QMargins(2, 2, 2, 2));
  EXPECT_EQ(image->image.pixelColor(3, 3), QColor(Qt::red));
}

TEST(SkinFormat, BuiltInSkinIsComplete) {
  const QByteArray stream = BuiltInSkinStream();
  ASSERT_GT(stream.size(), 4);
  const SkinParseResult result = ParseSkinStream(Bytes(stream));
  ASSERT_EQ(result.error, SkinError::kNone) << SkinErrorName(result.error) << " at " << result.offset;
  for (int e = 0; e < kSkinElementCount; ++e) {
    for (int s = 0; s < kSkinStateCount; ++s) {
      // Asks through the fallback, so a state without an image of its own passes as long as an
      // earlier one in the chain has it.
      EXPECT_TRUE(result.skin->Image(SkinElement(e), SkinState(s))) << e << "/" << s;
    }
  }
}

TEST(SkinFormat, StatesFallBack) {
  // The complete skin already holds the normal records; the three below only add states, which is
  // no duplicate.
  SkinWriter w = Builder().Write();
  w.Image(SkinElement::kButton, SkinState::kHover, Png(6, 6, Qt::green), {});
  w.Color(SkinColor::kButtonText, SkinState::kHover, Qt::green);
  w.Color(SkinColor::kButtonText, SkinState::kDisabled, Qt::gray);
  const SkinParseResult result = ParseSkinStream(Bytes(w.Stream()));
  ASSERT_EQ(result.error, SkinError::kNone) << SkinErrorName(result.error);
  const Skin& skin = *result.skin;
  const auto color_of = [&](SkinState state) {
    return skin.Image(SkinElement::kButton, state)->image.pixelColor(0, 0);
  };
  EXPECT_EQ(color_of(SkinState::kNormal), QColor(Qt::red));
  EXPECT_EQ(color_of(SkinState::kHover), QColor(Qt::green));
  EXPECT_EQ(color_of(SkinState::kPressed), QColor(Qt::green));  // pressed -> hover
  EXPECT_EQ(color_of(SkinState::kDisabled), QColor(Qt::red));   // disabled -> normal
  EXPECT_EQ(skin.Color(SkinColor::kButtonText, SkinState::kPressed), QColor(Qt::green));
  // A stored state wins over the fallback, which would have given the normal colour.
  EXPECT_EQ(skin.Color(SkinColor::kButtonText, SkinState::kDisabled), QColor(Qt::gray));
  EXPECT_EQ(skin.Color(SkinColor::kWindow, SkinState::kPressed), skin.Color(SkinColor::kWindow));
}

TEST(SkinFormat, MalformedDataGivesNoSkin) {
  for (const BadCase& c : kBadCases) {
    SCOPED_TRACE(c.name);
    const SkinParseResult result = ParseSkinStream(Bytes(c.stream()));
    // Expectations, not assertions, so one wrong case does not hide those after it; the trace
    // names the case.
    EXPECT_EQ(result.error, c.error) << SkinErrorName(result.error) << " at " << result.offset;
    EXPECT_FALSE(result.skin);
  }
}

TEST(SkinFormat, TooLargeIsRefusedBeforeReading) {
  QByteArray data = Builder().Data();
  // The header is still valid and the content of the added bytes does not matter, because the size
  // has to be refused first.
  data.resize(qsizetype(kMaxSkinBytes) + 1);
  EXPECT_EQ(ParseSkinData(Bytes(data)).error, SkinError::kTooLarge);
}

TEST(SkinFormat, EveryTruncationGivesNoSkin) {
  const QByteArray data = BuiltInSkinStream().mid(4);
  // Samples the cut points at 0, 37, 74 and so on, and stops short of the full length, which would
  // parse. WithCount gives each cut a matching count, so the cut is found in the header or the
  // records.
  for (qsizetype length = 0; length < data.size(); length += 37) {
    const SkinParseResult result = ParseSkinStream(Bytes(WithCount(data.left(length))));
    ASSERT_NE(result.error, SkinError::kNone) << "length " << length;
    ASSERT_FALSE(result.skin);
  }
}

TEST(SkinFormat, MutatedSkinNeverCrashes) {
  const QByteArray stream = BuiltInSkinStream();
  // A fixed seed makes every run draw the same positions and values, so a failure can be repeated.
  std::mt19937 random(20130402);
  int rejected = 0;
  for (int round = 0; round < 300; ++round) {
    QByteArray mutated = stream;
    const int flips = 1 + int(random() % 4);
    for (int i = 0; i < flips; ++i) {
      const auto at = qsizetype(random() % std::uint32_t(mutated.size()));
      // Overwrites the byte instead of toggling bits, so it may write the value already there.
      // Some rounds can therefore leave a valid skin, which is why both outcomes are accepted.
      mutated[at] = char(random() & 0xff);
    }
    const SkinParseResult result = ParseSkinStream(Bytes(mutated));
    // Whatever the outcome, error and skin must agree: a skin exactly when there is no error.
    EXPECT_EQ(result.error == SkinError::kNone, result.skin != nullptr);
    rejected += result.error != SkinError::kNone;
  }
  // CRCs and counts catch nearly every flip.
  EXPECT_GT(rejected, 250);
}
