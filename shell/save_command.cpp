/*
 * Saves text by handing ReplaceFile a source that writes the converter's preamble and then the
 * encoded text, one piece at a time.
 */
#include "shell/save_command.h"

#include "platform/codepage.h"

namespace loomfold {
namespace {

// The text in the code page, encoded anew on every pass.
class EncodedText final : public ContentSource {
 public:
  EncodedText(std::string_view utf8, const CodePageConverter& converter) noexcept
      : utf8_(utf8), converter_(converter) {}

  bool WriteTo(ContentSink& sink) const override {
    const std::string_view preamble = converter_.Preamble();
    if (!sink.Write(preamble)) return false;
    return converter_.EncodeInPieces(
        utf8_, kSavePieceBytes, [&](std::string_view bytes, std::size_t text_done) {
          // Progress counts bytes of the UTF-8 text, not encoded bytes, so the preamble adds
          // nothing to it.
          if (!sink.Write(bytes)) return false;
          sink.Progress(text_done, utf8_.size());
          return true;
        });
  }

 private:
  // Only a view and a reference are held, so text and converter must outlive this object.
  std::string_view utf8_;
  const CodePageConverter& converter_;
};

}  // namespace

void SaveToFile(const std::string& path, std::string_view utf8_text,
                const CodePageConverter& converter, const ProgressCallback& progress) {
  ReplaceFile(path, EncodedText(utf8_text, converter), progress);
}

}  // namespace loomfold
