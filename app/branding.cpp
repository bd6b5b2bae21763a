#include "app/branding.h"

#include <QFont>
#include <QIcon>

// Resources of a static library must be registered by name, outside any namespace.
static void InitAppResources() {
  static bool done = false;
  if (!done) {
    Q_INIT_RESOURCE(app);
    done = true;
  }
}

namespace loomfold {

QString ApplicationTitle() { return QStringLiteral("Loomfold"); }

QIcon MainIcon() {
  InitAppResources();
  QIcon icon;
  for (const int size : {16, 32, 48, 256}) {
    icon.addFile(QStringLiteral(":/icons/loomfold-%1.png").arg(size), QSize(size, size));
  }
  return icon;
}

QFont WindowFont() {
  QFont font(QStringLiteral("Noto Sans CJK SC"));
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(11);
  return font;
}

}  // namespace loomfold
