// The web links as the user meets them: the real main window's buttons and
// labels, clicked with the mouse.
#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QObject>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QUrl>

#include <memory>

#include "app/application.h"
#include "app/main_window.h"
#include "tests/app/browser_stub.h"

namespace {


// Returns the value of the first line that starts with the key and "=", whatever group it stands
// in. A file that cannot be opened and a key that is absent both give a null string, which then
// fails the caller's comparison.
QString DesktopEntryValue(const QString& key) {
  QFile file(QStringLiteral(LOOMFOLD_DESKTOP_FILE));
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
  // With "=" in the prefix, a longer key or a localised one does not match: "Name" finds "Name="
  // but not "Name[zh_CN]=".
  const QString prefix = key + u'=';
  while (!file.atEnd()) {
    const QString line = QString::fromUtf8(file.readLine()).trimmed();
    if (line.startsWith(prefix)) return line.mid(prefix.size());
  }
  return {};
}

}  // namespace

// Each test gets a new main window and an empty record of opened addresses, so a version typed in
// one test cannot leak into the next. Clicks go through Click, and the stub browser catches the
// resulting address.
class WebLinksWindowTest : public QObject {
  Q_OBJECT

 public:
  // Qt's user settings (the file dialog's history) go to a test folder.
  static void initMain() { QStandardPaths::setTestModeEnabled(true); }

 private slots:
  // Runs once, ahead of the first window, so that the application-wide names are in place when the
  // windows and the desktop entry test need them.
  void initTestCase() { loomfold::SetUpApplication(*qApp); }

  void init() {
    form_ = std::make_unique<loomfold::MainWindow>();
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    // From here on an http address is recorded in browser_ instead of starting the user's browser.
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &browser_, "open");
  }
  void cleanup() {
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    browser_.opened.clear();
    form_.reset();
  }

  // The desktop entry, the AppStream id and the running program agree, so
  // that a desktop shows the entry's name and icon for the window.
  void program_names_its_desktop_entry() {
    QCOMPARE(QGuiApplication::desktopFileName(), QStringLiteral(LOOMFOLD_APP_ID));
    QVERIFY(QFile::exists(QStringLiteral(LOOMFOLD_DESKTOP_FILE)));
    QCOMPARE(DesktopEntryValue(QStringLiteral("StartupWMClass")),
             QCoreApplication::applicationName());
  }

  // The version in these addresses is the one versionEdit holds in a new window, as the test does
  // not touch it.
  void click_opens_address_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("expected");
    QTest::newRow("upgradeButton 免费升级")
        << "upgradeButton" << QStringLiteral("http://" LOOMFOLD_HOME_HOST "/?qq=Quillmere1.0.20130402");
    QTest::newRow("textToolsButton 在线多功能文本处理")
        << "textToolsButton"
        << QStringLiteral("http://" LOOMFOLD_HOME_HOST "/tools/Pennwork/?qq=Quillmere1.0.20130402");
    QTest::newRow("queryLink Ferrowick")
        << "queryLink" << QStringLiteral("http://" LOOMFOLD_QUERY_HOST "/?qq=Quillmere1.0.20130402");
    QTest::newRow("shareLink Tallowmere资源分享")
        << "shareLink" << QStringLiteral("http://" LOOMFOLD_SHARE_HOST "/?qq=Quillmere1.0.20130402");
  }

  void click_opens_address() {
    QFETCH(QString, control);
    QFETCH(QString, expected);
    // Counted before the click, so the comparison depends on what the click adds or removes and
    // not on how many windows were open already.
    const int windows = VisibleTopLevels();
    Click(control);
    QCOMPARE(browser_.opened.size(), 1);
    QCOMPARE(browser_.opened.front().toString(QUrl::FullyEncoded), expected);
    // Nothing is shown: no message, no dialog, the window stays as it was.
    QCOMPARE(VisibleTopLevels(), windows);
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
  }

  void clicking_twice_opens_twice_data() { click_opens_address_data(); }
  void clicking_twice_opens_twice() {
    QFETCH(QString, control);
    QFETCH(QString, expected);
    Click(control);
    Click(control);
    QCOMPARE(browser_.opened.size(), 2);
    QCOMPARE(browser_.opened[0].toString(QUrl::FullyEncoded), expected);
    QCOMPARE(browser_.opened[1].toString(QUrl::FullyEncoded), expected);
  }

  // The version is read from versionEdit at each click.
  void address_follows_version_text_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("expected");
    QTest::newRow("upgradeButton, newer version")
        << "upgradeButton" << "2.0.20240101"
        << QStringLiteral("http://" LOOMFOLD_HOME_HOST "/?qq=Quillmere2.0.20240101");
    QTest::newRow("textToolsButton, newer version")
        << "textToolsButton" << "2.0.20240101"
        << QStringLiteral("http://" LOOMFOLD_HOME_HOST "/tools/Pennwork/?qq=Quillmere2.0.20240101");
    // An emptied edit gives the bare prefix: there is no falling back to the version the window
    // started with.
    QTest::newRow("queryLink, empty") << "queryLink" << ""
                                   << QStringLiteral("http://" LOOMFOLD_QUERY_HOST "/?qq=Quillmere");
    QTest::newRow("shareLink, other text")
        << "shareLink" << "x9" << QStringLiteral("http://" LOOMFOLD_SHARE_HOST "/?qq=Quillmerex9");
  }

  void address_follows_version_text() {
    QFETCH(QString, control);
    QFETCH(QString, version);
    QFETCH(QString, expected);
    auto* edit = form_->findChild<QLineEdit*>(QStringLiteral("versionEdit"));
    QVERIFY(edit != nullptr);
    // The edit is hidden from the user yet still serves as the store for the version, so it is
    // looked up by object name.
    QVERIFY(!edit->isVisible());
    // Clicking once before and once after the change tells a version read at each click from one
    // stored earlier: a stored one would give the same address twice.
    Click(control);
    edit->setText(version);
    Click(control);
    QCOMPARE(browser_.opened.size(), 2);
    // Only the query is compared, since host and path differ from row to row while the starting
    // version does not.
    QCOMPARE(browser_.opened[0].query(), QStringLiteral("qq=Quillmere1.0.20130402"));
    QCOMPARE(browser_.opened[1].toString(QUrl::FullyEncoded), expected);
  }

  void labels_show_hand_cursor_data() {
    QTest::addColumn<QString>("label");
    QTest::newRow("queryLink") << "queryLink";
    QTest::newRow("shareLink") << "shareLink";
  }
  void labels_show_hand_cursor() {
    QFETCH(QString, label);
    // Looking up a QLabel also checks the type: a control of this name but another class gives
    // null.
    auto* widget = form_->findChild<QLabel*>(label);
    QVERIFY(widget != nullptr);
    QCOMPARE(widget->cursor().shape(), Qt::PointingHandCursor);
  }

 private:
  // A failed check in here returns from this helper alone, not from the test that called it. The
  // failure is still recorded, and the caller goes on to its own checks.
  void Click(const QString& control) {
    auto* widget = form_->findChild<QWidget*>(control);
    QVERIFY2(widget != nullptr, qPrintable(control));
    QVERIFY2(widget->isVisible(), qPrintable(control));
    // The lookup is by QWidget because the links are of two kinds. Anything that is neither a push
    // button nor a label is refused, so a row cannot pass by naming some container.
    if (qobject_cast<QPushButton*>(widget) == nullptr) {
      QVERIFY2(qobject_cast<QLabel*>(widget) != nullptr, qPrintable(control));
    }
    QTest::mouseClick(widget, Qt::LeftButton);
  }

  // Qt also lists top-level widgets that are hidden, so each one adds its visibility, 0 or 1, to
  // the count.
  static int VisibleTopLevels() {
    int count = 0;
    for (const QWidget* widget : QApplication::topLevelWidgets()) count += widget->isVisible();
    return count;
  }

  // Declared before form_, so it is destroyed after it and outlasts the window whose clicks it
  // records.
  Browser browser_;
  std::unique_ptr<loomfold::MainWindow> form_;
};

QTEST_MAIN(WebLinksWindowTest)
#include "web_links_window_test.moc"
