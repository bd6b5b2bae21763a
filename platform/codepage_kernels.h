// The vector loops of the encoding table: x86 ones where CMake builds
// codepage_kernels_x86.cpp, else codepage_kernels_scalar.cpp, whose loops
// take nothing. Encode calls them only at cpu::LevelInForce().
#pragma once

#include <cstddef>
#include <cstdint>

namespace loomfold::codepage {

// From s[p] on, while p < limit and a whole vector of input (16 or 32 bytes)
// lies before n: a run of ASCII is copied, and three-byte characters whose
// table entries are two bytes each are encoded together, to out (which
// advances). Stops where neither applies; returns the position reached.
std::size_t EncodeRunSsse3(const unsigned char* s, std::size_t p, std::size_t limit,
                           std::size_t n, char*& out, const std::uint16_t* table);
std::size_t EncodeRunAvx2(const unsigned char* s, std::size_t p, std::size_t limit,
                          std::size_t n, char*& out, const std::uint16_t* table);

}  // namespace loomfold::codepage
