// Processors without the x86 vector loops: the table's plain loop does all.
#include "platform/codepage_kernels.h"

namespace loomfold::codepage {

std::size_t EncodeRunSsse3(const unsigned char*, std::size_t p, std::size_t, std::size_t, char*&,
                           const std::uint16_t*) {
  return p;
}

std::size_t EncodeRunAvx2(const unsigned char*, std::size_t p, std::size_t, std::size_t, char*&,
                          const std::uint16_t*) {
  return p;
}

}  // namespace loomfold::codepage
