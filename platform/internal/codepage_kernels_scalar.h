// The encoding table's vector loops where there are none (processors other
// than x86-64, as CMake chooses): they take nothing, and the table's plain
// loop does all. Part of codepage_tables.cpp, like codepage_kernels_x86.h.
#pragma once

#include <cstddef>
#include <cstdint>

namespace loomfold::codepage {
namespace {

// From s[p] on, while p < limit and a whole vector of input (16 or 32 bytes,
// 66 for the AVX-512 loop) lies before n: a run of ASCII is copied, and
// three-byte characters whose table entries are two bytes each are encoded
// together, to out (which advances); the AVX-512 loop takes characters of one
// and two bytes too, and looks ASCII up unless ascii_as_itself. Stops where
// none applies; returns the position reached.
inline std::size_t EncodeRunSsse3(const unsigned char*, std::size_t p, std::size_t, std::size_t,
                                  char*&, const std::uint16_t*) {
  return p;
}

inline bool CanRunAvx512Encode() noexcept { return false; }

inline std::size_t EncodeRunAvx512(const unsigned char*, std::size_t p, std::size_t, std::size_t,
                                   char*&, const std::uint16_t*, bool /*ascii_as_itself*/) {
  return p;
}

inline std::size_t EncodeRunAvx2(const unsigned char*, std::size_t p, std::size_t, std::size_t,
                                 char*&, const std::uint16_t*) {
  return p;
}

}  // namespace
}  // namespace loomfold::codepage
