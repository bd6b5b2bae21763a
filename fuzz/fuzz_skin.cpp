// libFuzzer target for the skin data reader: any bytes as a SkinStream must
// either give no skin or a complete one that can be drawn.
#include "skin/skin_format.h"

#include <QImage>
#include <QPainter>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace loomfold::skin;
  const SkinParseResult result =
      ParseSkinStream({reinterpret_cast<const std::byte*>(data), size});
  if ((result.error == SkinError::kNone) != (result.skin != nullptr)) __builtin_trap();
  if (!result.skin) return 0;
  // Draw every piece in every state at sizes smaller and larger than its
  // margins, as the engine does.
  QImage canvas(40, 40, QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&canvas);
  for (int e = 0; e < kSkinElementCount; ++e) {
    for (int s = 0; s < kSkinStateCount; ++s) {
      const auto element = static_cast<SkinElement>(e);
      const auto state = static_cast<SkinState>(s);
      if (!result.skin->Image(element, state)) __builtin_trap();
      result.skin->Draw(painter, QRect(0, 0, 3, 2), element, state);
      result.skin->Draw(painter, QRect(1, 1, 38, 37), element, state);
    }
  }
  for (int c = 0; c < kSkinColorCount; ++c) {
    if (!result.skin->Color(static_cast<SkinColor>(c)).isValid()) __builtin_trap();
  }
  return 0;
}
