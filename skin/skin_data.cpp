/*
 * Holds a skin stream with its settings and decides whether an engine runs. A new stream or a
 * changed active flag ends in Restart, which drops the engine and wants another only while active_
 * is set and the stream parsed; the remaining property setters just store their value. The stream,
 * its parsed skin and its error are replaced together, so they describe the same bytes.
 */
#include "skin/skin_data.h"

#include "skin/skin_engine.h"

#include <QFile>

// Q_INIT_RESOURCE must stand outside any namespace; the skin lives in a
// static library, whose resource initialiser the linker would otherwise drop.
static void InitSkinResource() { Q_INIT_RESOURCE(loomfold_skin); }

namespace loomfold::skin {
namespace {

// The constructor copies this, so a change leaves existing components as they are.
bool g_default_active = true;

constexpr TSkinData::TSkinControlTypes kDefaultControls = {
    TSkinData::xcMainMenu,  TSkinData::xcPopupMenu,   TSkinData::xcToolbar,
    TSkinData::xcControlbar, TSkinData::xcCombo,      TSkinData::xcCheckBox,
    TSkinData::xcRadioButton, TSkinData::xcProgress,  TSkinData::xcScrollbar,
    TSkinData::xcEdit,      TSkinData::xcButton,      TSkinData::xcBitBtn,
    TSkinData::xcSpeedButton, TSkinData::xcSpin,      TSkinData::xcPanel,
    TSkinData::xcGroupBox,  TSkinData::xcStatusBar,   TSkinData::xcTab,
    TSkinData::xcTrackBar,  TSkinData::xcSystemMenu,
};

// A view, not a copy: the array must outlive the span and stay unmodified meanwhile.
std::span<const std::byte> Bytes(const QByteArray& bytes) {
  return {reinterpret_cast<const std::byte*>(bytes.constData()),
          static_cast<std::size_t>(bytes.size())};
}

}  // namespace

TSkinData::TSkinData(QObject* owner)
    : QObject(owner),
      active_(g_default_active),
      skin_controls_(kDefaultControls),
      skin3rd_(DefaultSkin3rd()) {
  setObjectName(QStringLiteral("SkinData1"));
  // Ends in Restart, which reads active_, so the initialiser list must have set that already.
  SetSkinStream(BuiltInSkinStream());
}

TSkinData::~TSkinData() { engine_.reset(); }

void TSkinData::SetActive(bool active) {
  // Returning early spares a running engine a pointless teardown.
  if (active_ == active) return;
  active_ = active;
  Restart();
}

void TSkinData::SetDefaultActive(bool active) { g_default_active = active; }
bool TSkinData::DefaultActive() { return g_default_active; }

void TSkinData::SetSkinStream(const QByteArray& stream) {
  stream_ = stream;
  SkinParseResult result = ParseSkinStream(Bytes(stream_));
  stream_error_ = result.error;
  skin_ = std::move(result.skin);
  Restart();
}

void TSkinData::Restart() {
  // Dropped first because assigning over it would build the new engine while the old one still
  // ran.
  engine_.reset();
  if (active_ && skin_) engine_ = std::make_unique<SkinEngine>(*this, skin_);
}

QByteArray TSkinData::BuiltInSkinStream() {
  static const QByteArray stream = [] {
    InitSkinResource();
    QFile file(QStringLiteral(":/loomfold/skin/loomfold.lfskin"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }();
  return stream;
}

QStringList TSkinData::DefaultSkin3rd() {
  // Classes from outside Qt Widgets that Loomfold's windows use.
  return {
      QStringLiteral("QsciScintilla=scrollbar"),
      QStringLiteral("QsciScintillaBase=scrollbar"),
  };
}

}  // namespace loomfold::skin
