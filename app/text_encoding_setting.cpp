#include "app/text_encoding_setting.h"

#include <QSettings>
#include <QStandardPaths>

namespace loomfold {
namespace {

const QString kEncodingKey = QStringLiteral("text/encoding");
const QString kOrderKey = QStringLiteral("merge/order");
const QString kSubfoldersKey = QStringLiteral("merge/subfolders");
const QString kFileNamesKey = QStringLiteral("merge/file_names");

// A kept switch: "true" or "false"; anything else is off.
bool KeptSwitch(const QSettings& settings, const QString& key) {
  return settings.value(key).toString().compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0;
}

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

MergeOptions KeptMergeOptions() {
  const QSettings settings(SettingsFilePath(), QSettings::IniFormat);
  MergeOptions options;
  options.order = ParseNameOrderName(settings.value(kOrderKey).toString().toStdString())
                      .value_or(NameOrder::kName);
  options.subfolders = KeptSwitch(settings, kSubfoldersKey);
  options.file_names = KeptSwitch(settings, kFileNamesKey);
  return options;
}

void KeepMergeOptions(const MergeOptions& options) {
  QSettings settings(SettingsFilePath(), QSettings::IniFormat);
  settings.setValue(kOrderKey, QString::fromLatin1(NameOrderName(options.order)));
  settings.setValue(kSubfoldersKey,
                    options.subfolders ? QStringLiteral("true") : QStringLiteral("false"));
  settings.setValue(kFileNamesKey,
                    options.file_names ? QStringLiteral("true") : QStringLiteral("false"));
  settings.sync();
}

}  // namespace loomfold
