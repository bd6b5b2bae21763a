// The kept text encoding's settings file where it cannot be kept: a folder in
// its place, a file in place of its folder, a relative XDG_CONFIG_HOME. Each
// case has a HOME and a configuration folder of its own.
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "app/text_encoding_setting.h"
#include "platform/text_encoding.h"

using loomfold::SettingsProblem;
using loomfold::TextEncodingChoice;

class SettingsTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    QVERIFY(home_.isValid());
    qputenv("HOME", QFile::encodeName(home_.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home_.filePath(QStringLiteral("config"))));
  }
  void cleanup() { QVERIFY(QDir(home_.path()).removeRecursively() && QDir().mkpath(home_.path())); }

  // A choice that cannot be kept says why; the kept one reads as the system
  // code page with the same reason.
  void aChoiceThatCannotBeKeptSaysWhy_data() {
    QTest::addColumn<QString>("in_the_way");  // made under the configuration folder
    QTest::addColumn<bool>("as_folder");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("unreadable");
    QTest::newRow("a folder where the file should be")
        << "loomfold/loomfold.conf" << true << "Is a directory" << true;
    QTest::newRow("a file where its folder should be") << "loomfold" << false << "Not a directory" << false;
  }
  void aChoiceThatCannotBeKeptSaysWhy() {
    QFETCH(QString, in_the_way);
    QFETCH(bool, as_folder);
    QFETCH(QString, reason);
    QFETCH(bool, unreadable);
    const QString path = home_.filePath("config/" + in_the_way);
    if (as_folder) {
      QVERIFY(QDir().mkpath(path));
    } else {
      QVERIFY(QDir().mkpath(QFileInfo(path).path()));
      QFile file(path);
      QVERIFY(file.open(QIODevice::WriteOnly));
    }
    SettingsProblem problem;
    QVERIFY(!loomfold::KeepTextEncodingChoice(TextEncodingChoice::kUtf8, &problem));
    QCOMPARE(problem.path, loomfold::SettingsFilePath());
    QCOMPARE(problem.reason, reason);

    SettingsProblem read_problem;
    QCOMPARE(loomfold::KeptTextEncodingChoice(&read_problem), TextEncodingChoice::kSystemCodePage);
    QCOMPARE(read_problem.reason, unreadable ? reason : QString());
  }

  // A relative XDG_CONFIG_HOME is ignored: the file goes to ~/.config, and
  // nothing into the working folder.
  void aRelativeConfigHomeIsIgnored() {
    const QString working = home_.filePath(QStringLiteral("work"));
    QVERIFY(QDir().mkpath(working));
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(working));
    qputenv("XDG_CONFIG_HOME", "rel");
    QCOMPARE(loomfold::SettingsFilePath(), home_.path() + "/.config/loomfold/loomfold.conf");
    SettingsProblem problem;
    QVERIFY(loomfold::KeepTextEncodingChoice(TextEncodingChoice::kAuto, &problem));
    QCOMPARE(problem.reason, QString());
    QCOMPARE(loomfold::KeptTextEncodingChoice(), TextEncodingChoice::kAuto);
    QVERIFY(QFile::exists(home_.path() + "/.config/loomfold/loomfold.conf"));
    QVERIFY(QDir(working).isEmpty());
    QVERIFY(QDir::setCurrent(previous));
  }

 private:
  QTemporaryDir home_;
};

QTEST_APPLESS_MAIN(SettingsTest)
#include "settings_test.moc"
