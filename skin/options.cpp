#include "skin/options.h"

#include <QFile>
#include <QVariant>
#include <QWidget>

// Q_INIT_RESOURCE must stand outside any namespace; the skin lives in a
// static library, whose resource initialiser the linker would otherwise drop.
static void InitSkinResource() { Q_INIT_RESOURCE(loomfold_skin); }

namespace loomfold::skin {
namespace {

constexpr const char* kTagProperty = "Tag";

Options& CurrentDefaultOptions() {
  static Options options;
  return options;
}

}  // namespace

QByteArray BuiltInSkinStream() {
  // The lambda runs once, so a resource that cannot be opened leaves an empty array for the rest
  // of the run.
  static const QByteArray stream = [] {
    InitSkinResource();
    QFile file(QStringLiteral(":/loomfold/skin/loomfold.lfskin"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }();
  return stream;
}

QList<ForeignControl> DefaultForeignControls() {
  return {
      {QByteArrayLiteral("QsciScintilla"), ControlKind::kScrollBars},
      {QByteArrayLiteral("QsciScintillaBase"), ControlKind::kScrollBars},
  };
}

const Options& DefaultOptions() { return CurrentDefaultOptions(); }

ScopedDefaultOptions::ScopedDefaultOptions(Options replacement)
    : ScopedDefault(CurrentDefaultOptions(), std::move(replacement)) {}

void ExcludeFromSkin(QWidget& widget) { widget.setProperty(kTagProperty, kExcludeTag); }

bool IsExcludedFromSkin(const QWidget& widget) {
  // An unset property gives an invalid QVariant, whose toInt() is 0 and so never equals 99.
  return widget.property(kTagProperty).toInt() == kExcludeTag;
}

}  // namespace loomfold::skin
