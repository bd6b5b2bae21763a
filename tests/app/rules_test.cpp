// The error box's full-stop rule, the error box itself, and the centring formula.
#include "app/error_box.h"
#include "platform/errors.h"
#include "tests/app/app_test.h"
#include "widgets/desktop_centre.h"

#include <QDir>
#include <QMainWindow>
#include <QSettings>
#include <QStandardPaths>

#include <pwd.h>
#include <unistd.h>

#include <stdexcept>

using loomfold::test::BoxSeen;

class RulesTest : public QObject {
  Q_OBJECT

 private slots:
  // The rows pin a rule on the last UTF-16 unit alone: above "." (0x2E) a full stop is added,
  // otherwise the text stays as it is. "/" (0x2F) and "-" (0x2D) sit on either side of that limit,
  // so a change to the comparison shows up in one of them.
  void fullStop_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("letter") << QStringLiteral("Stream write error")
                            << QStringLiteral("Stream write error.");
    QTest::newRow("digit") << QStringLiteral("error 5") << QStringLiteral("error 5.");
    QTest::newRow("colon") << QStringLiteral("reason:") << QStringLiteral("reason:.");
    // The ideographic full stop is U+3002, far above 0x2E, so it still gets an ASCII one after it.
    QTest::newRow("ideographic full stop")
        << QStringLiteral("无法保存。") << QStringLiteral("无法保存。.");
    QTest::newRow("ideograph") << QStringLiteral("无法保存") << QStringLiteral("无法保存.");
    QTest::newRow("slash, just above") << QStringLiteral("a/") << QStringLiteral("a/.");
    // The emoji is a surrogate pair whose last unit is 0xDE00, which is above the limit as well.
    QTest::newRow("emoji") << QStringLiteral("ok 😀") << QStringLiteral("ok 😀.");
    QTest::newRow("full stop") << QStringLiteral("Done.") << QStringLiteral("Done.");
    QTest::newRow("exclamation") << QStringLiteral("Stop!") << QStringLiteral("Stop!");
    QTest::newRow("parenthesis") << QStringLiteral("(see log)") << QStringLiteral("(see log)");
    QTest::newRow("hyphen, just below") << QStringLiteral("a-") << QStringLiteral("a-");
    QTest::newRow("space") << QStringLiteral("trailing ") << QStringLiteral("trailing ");
    // The last unit is the line feed, 0x0A, so nothing is added after a trailing line break.
    QTest::newRow("line break") << QStringLiteral("two\r\n") << QStringLiteral("two\r\n");
    // There is no last character to look at; the result is empty too, not a lone full stop.
    QTest::newRow("empty") << QString() << QString();
  }
  void fullStop() {
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(loomfold::ErrorBoxText(message), shown);
  }

  // A failing handler run through the wrapper: the box shows the message,
  // nothing escapes, and the program goes on.
  void guardedHandlerShowsTheErrorBox_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    // The full stop inside the quoted path does not count: the system's reason ends in a letter,
    // so one is added at the end.
    QTest::newRow("our error") << 0 << QStringLiteral("Cannot create file \"/x/无.txt\". No such file or directory.");
    QTest::newRow("standard exception") << 1 << QStringLiteral("vector::_M_range_check.");
    // This wording is not what std::bad_alloc says of itself, so the wrapper has to treat that
    // exception separately from other standard ones.
    QTest::newRow("out of memory") << 2 << QStringLiteral("Out of memory.");
    QTest::newRow("not an exception") << 3 << QStringLiteral("Unknown error.");
  }
  void guardedHandlerShowsTheErrorBox() {
    QFETCH(int, kind);
    QFETCH(QString, text);
    QMainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    BoxSeen seen;
    // Arranged before the call because the box has come and gone by the time RunGuarded returns.
    // The object must live through the call, and seen is declared ahead of it so that it outlives
    // it.
    const auto answer = loomfold::test::AnswerMessageBox(seen);
    bool after = false;
    loomfold::RunGuarded(&window, [kind] {
      switch (kind) {
        case 0: throw loomfold::FileCreateError("/x/无.txt", ENOENT);
        case 1: throw std::out_of_range("vector::_M_range_check");
        case 2: throw std::bad_alloc();
        // An int does not derive from std::exception, so a handler for that type alone would let
        // it through.
        default: throw 42;
      }
    });
    // Reached only if RunGuarded returns normally; an exception that escaped would jump past this
    // line.
    after = true;
    QVERIFY(after);
    QVERIFY(seen.shown);
    QCOMPARE(seen.caption, QStringLiteral("Loomfold"));
    QCOMPARE(seen.text, text);
    QCOMPARE(seen.icon, QMessageBox::Critical);
    QCOMPARE(seen.buttons.size(), 1);
    QVERIFY(seen.application_modal);
    QVERIFY(seen.parent == &window);
  }

  // The counter is captured by reference, so it shows that the handler ran exactly once. A null
  // parent is accepted when there is nothing to report.
  void guardedHandlerWithoutErrorShowsNothing() {
    int runs = 0;
    loomfold::RunGuarded(nullptr, [&runs] { ++runs; });
    QCOMPARE(runs, 1);
    QVERIFY(QApplication::activeModalWidget() == nullptr);
  }

  // The tests keep away from the user's settings: what Qt keeps for the
  // user (the file dialog's history in QtProject.conf) lands in a test
  // folder, never in the account's own ~/.config.
  void testsNeverTouchTheUsersConfig() {
    QVERIFY(QStandardPaths::isTestModeEnabled());
    // The home folder comes from the account database rather than from HOME, so a redirected HOME
    // cannot shift the folder being guarded.
    const passwd* account = getpwuid(getuid());
    QVERIFY(account != nullptr && account->pw_dir != nullptr);
    const QString users_config = QDir::cleanPath(QString::fromLocal8Bit(account->pw_dir) + "/.config");
    // The QSettings object is created just to ask which file it would use; nothing is set on it,
    // so the check itself stores nothing.
    const QStringList written{
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation),
        QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation),
        QSettings(QSettings::UserScope, QStringLiteral("QtProject")).fileName()};
    for (const QString& path : written) {
      const QString clean = QDir::cleanPath(path);
      // The added slash limits the prefix test to what lies inside the folder: ~/.config/x is
      // refused, while a sibling such as ~/.config-test is not. The folder itself needs the
      // separate equality test.
      QVERIFY2(clean != users_config && !clean.startsWith(users_config + '/'), qPrintable(clean));
    }
  }

  // The expected points follow from halving each size on its own, dropping fractions, then keeping
  // the result from going left of or above the desktop's corner.
  void desktopCentre_data() {
    QTest::addColumn<QRect>("desktop");
    QTest::addColumn<QSize>("outer");
    QTest::addColumn<QPoint>("expected");
    // 1920/2 - 819/2 is 960 - 409 = 551, and 1080/2 - 593/2 is 540 - 296 = 244. Halving the
    // difference instead, 1101/2, would give 550.
    QTest::newRow("one screen") << QRect(0, 0, 1920, 1080) << QSize(819, 593) << QPoint(551, 244);
    QTest::newRow("odd sizes truncate") << QRect(0, 0, 1025, 769) << QSize(813, 580)
                                        << QPoint(106, 94);
    // Two 1920 x 1080 screens side by side: the window straddles the seam.
    QTest::newRow("two side by side") << QRect(0, 0, 3840, 1080) << QSize(819, 593)
                                      << QPoint(1511, 244);
    // A 1280 x 1024 screen left of the primary 1920 x 1080 one.
    QTest::newRow("screen at negative coordinates")
        << QRect(-1280, 0, 3200, 1080) << QSize(819, 593) << QPoint(-89, 244);
    // The desktop's corner is added in: -1280 + 1600 - 406 = -86 and -1024 + 1052 - 290 = -262. A
    // negative result is right here, as it still lies within the desktop.
    QTest::newRow("screen above and left") << QRect(-1280, -1024, 3200, 2104)
                                           << QSize(813, 580) << QPoint(-86, -262);
    // 400 - 405 = -5 would put the left edge off the desktop, so x becomes 0; y is 300 - 277 = 23
    // and needs no such limit.
    QTest::newRow("wider than the desktop") << QRect(0, 0, 800, 600) << QSize(811, 555)
                                            << QPoint(0, 23);
    // The limit is the desktop's own corner, not zero: -800 + 400 - 500 = -900 is raised to -800,
    // and -600 + 300 - 350 = -650 to -600.
    QTest::newRow("larger, at negative coordinates")
        << QRect(-800, -600, 800, 600) << QSize(1000, 700) << QPoint(-800, -600);
  }
  void desktopCentre() {
    QFETCH(QRect, desktop);
    QFETCH(QSize, outer);
    QFETCH(QPoint, expected);
    QCOMPARE(loomfold::DesktopCentre(desktop, outer), expected);
  }
};

LOOMFOLD_APP_TEST_MAIN(RulesTest)
#include "rules_test.moc"
