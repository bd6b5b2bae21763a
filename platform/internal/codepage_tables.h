// The fast conversion tables of the code pages of at most two bytes a
// character: where their bytes become characters (Decode) and characters
// become bytes (Encode). Built from ICU at first use; a stretch the tables
// cannot answer goes to ICU, so the output is always ICU's.
#pragma once

#include <unicode/ucnv.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/internal/codepage_icu.h"

namespace loomfold::codepage {

inline constexpr bool kLittleEndian = std::endian::native == std::endian::little;

// An entry of the encoding table: the code-page bytes of a BMP code point in
// memory order, the second byte 0 for a single byte. kAskIcu (also what
// U+0000 would be, which therefore always goes to ICU) has no answer.
inline constexpr std::uint16_t kAskIcu = 0;

constexpr std::uint16_t EncodedEntry(unsigned char first, unsigned char second) noexcept {
  return kLittleEndian ? static_cast<std::uint16_t>(second << 8 | first)
                       : static_cast<std::uint16_t>(first << 8 | second);
}

constexpr unsigned char SecondByte(std::uint16_t entry) noexcept {
  return static_cast<unsigned char>(kLittleEndian ? entry >> 8 : entry & 0xFF);
}

// A two-byte entry of the encoding table (kAskIcu has no second byte).
constexpr bool IsDoubleByteEntry(std::uint16_t entry) noexcept { return SecondByte(entry) != 0; }

struct Tables {
  // Fills the tables from prototype, which must outlive them; false when the
  // code page is one that only ICU converts. With four_byte_sequences
  // (GB18030), a code page whose characters take up to four bytes is taken
  // too: the tables answer its one- and two-byte characters, ICU the rest.
  bool Build(const UConverter* prototype, bool four_byte_sequences = false);
  void Decode(std::span<const char> bytes, std::string& out) const;
  // See CodePageConverter::DecodeCut.
  std::size_t DecodeCut(std::span<const char> bytes) const noexcept;
  std::size_t FourByteDecodeCut(const unsigned char* s, std::size_t n,
                                std::size_t look_back) const noexcept;
  void Encode(std::string_view utf8, std::string& out) const;

  const UConverter* prototype = nullptr;  // never used for conversion, only cloned
  bool lead[256] = {};
  std::uint32_t single[256] = {};          // UTF-8 of a byte that is not a lead byte
  std::unique_ptr<std::uint32_t[]> pairs;  // UTF-8 of lead << 8 | trail
  bool ascii_decodes_as_itself = false;
  // GB18030: a lead byte and a digit start a four-byte sequence.
  bool four_byte = false;
  // By BMP code point; kAskIcu where the table has no answer.
  std::unique_ptr<std::uint16_t[]> encoded;
  bool ascii_encodes_as_itself = false;

 private:
  // The output of a conversion: the text so far and the block being filled.
  struct Block {
    std::string& out;
    char* buffer;
    ConverterPtr icu;  // made when a character needs ICU
  };
  std::size_t EncodeOther(std::string_view utf8, std::size_t p, char*& d, Block& block) const;
};

}  // namespace loomfold::codepage
