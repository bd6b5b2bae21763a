#include "app/text_encoding_setting.h"

#include <cerrno>

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include "platform/errors.h"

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

QString SystemText(int errnum) { return QString::fromStdString(SystemErrorText(errnum)); }

// Why the settings file at path cannot be read (or, with for_writing,
// written), as far as the file system tells: empty when nothing is known.
QString WhyUnusable(const QString& path, bool for_writing) {
  const QFileInfo file(path);
  if (file.exists()) {
    if (file.isDir()) return SystemText(EISDIR);
    if (!file.isReadable() || (for_writing && !file.isWritable())) return SystemText(EACCES);
    return {};
  }
  if (!for_writing) return {};
  // The first folder above it that is there must be a folder we may write.
  for (QFileInfo folder(file.path());; folder = QFileInfo(folder.path())) {
    if (folder.exists()) {
      if (!folder.isDir()) return SystemText(ENOTDIR);
      if (!folder.isWritable()) return SystemText(EACCES);
      return {};
    }
    if (folder.isRoot() || folder.path() == folder.filePath()) return {};
  }
}

SettingsProblem Problem(const QString& path, QString reason) {
  return {path, reason.isEmpty() ? SystemText(EIO) : std::move(reason)};
}

}  // namespace

// Named by the path, not by organisation and application, so that it is the
// same file before the application object exists (--merge) and after. A
// relative XDG_CONFIG_HOME is ignored, as the XDG rules say; Qt would take
// it relative to the working folder.
QString SettingsFilePath() {
  QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  if (!QStandardPaths::isTestModeEnabled() && QDir::isRelativePath(folder))
    folder = QDir::homePath() + QStringLiteral("/.config");
  return folder + QStringLiteral("/loomfold/loomfold.conf");
}

TextEncodingChoice KeptTextEncodingChoice(SettingsProblem* problem) {
  const QString path = SettingsFilePath();
  const QSettings settings(path, QSettings::IniFormat);
  if (problem != nullptr) {
    const QString why = WhyUnusable(path, /*for_writing=*/false);
    if (!why.isEmpty() || settings.status() == QSettings::AccessError) *problem = Problem(path, why);
  }
  const QString name = settings.value(kEncodingKey).toString();
  return ParseTextEncodingName(name.toStdString()).value_or(TextEncodingChoice::kSystemCodePage);
}

bool KeepTextEncodingChoice(TextEncodingChoice choice, SettingsProblem* problem) {
  const QString path = SettingsFilePath();
  QSettings settings(path, QSettings::IniFormat);
  settings.setValue(kEncodingKey, QString::fromLatin1(TextEncodingName(choice)));
  settings.sync();
  const QString why = WhyUnusable(path, /*for_writing=*/true);
  if (settings.status() == QSettings::NoError && why.isEmpty()) return true;
  if (problem != nullptr) *problem = Problem(path, why);
  return false;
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
