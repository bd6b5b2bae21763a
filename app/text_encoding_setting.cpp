#include "app/text_encoding_setting.h"

#include <QSettings>
#include <QStandardPaths>

namespace loomfold {
namespace {

const QString kEncodingKey = QStringLiteral("text/encoding");

}  // namespace

// Named by the path, not by organisation and application, so that it is the
// same file before the application object exists (--merge) and after.
QString SettingsFilePath() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         QStringLiteral("/loomfold/loomfold.conf");
}

TextEncodingChoice KeptTextEncodingChoice() {
  const QSettings settings(SettingsFilePath(), QSettings::IniFormat);
  const QString name = settings.value(kEncodingKey).toString();
  return ParseTextEncodingName(name.toStdString()).value_or(TextEncodingChoice::kSystemCodePage);
}

void KeepTextEncodingChoice(TextEncodingChoice choice) {
  QSettings settings(SettingsFilePath(), QSettings::IniFormat);
  settings.setValue(kEncodingKey, QString::fromLatin1(TextEncodingName(choice)));
  settings.sync();
}

}  // namespace loomfold
