/*
 * Checks the addresses built for the web links and what reaches the browser when one is opened. A
 * stub takes the place of the desktop's browser for http while a test runs and records the
 * addresses it is given. One table of links, versions and expected addresses serves both the
 * address builder and the opening, so the two cannot drift apart. The remaining tests cover
 * repeated opening and a version that does not fit into an address.
 */
#include <QDesktopServices>
#include <QList>
#include <QObject>
#include <QStandardPaths>
#include <QTest>
#include <QUrl>

#include "app/web_links.h"
#include "tests/app/browser_stub.h"

using loomfold::WebLink;

namespace {

const QString kShippedVersion = QStringLiteral("1.0.20130402");

}  // namespace

class WebLinksTest : public QObject {
  Q_OBJECT

 public:
  // Qt's user settings (the file dialog's history) go to a test folder.
  static void initMain() { QStandardPaths::setTestModeEnabled(true); }

 private slots:
  // The handler is called by name through Qt's meta-object system, so the stub must keep a slot
  // called open. Only http is caught; another scheme would go to the real desktop.
  void init() { QDesktopServices::setUrlHandler(QStringLiteral("http"), &browser_, "open"); }
  void cleanup() {
    // The registration is global to the process and holds a pointer to browser_, so it is taken
    // back after each test.
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    browser_.opened.clear();
  }

  void address_data() {
    QTest::addColumn<WebLink>("link");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("expected");
    QTest::newRow("upgrade") << WebLink::kUpgrade << kShippedVersion
                             << QStringLiteral("http://" LOOMFOLD_HOME_HOST "/?qq=Quillmere1.0.20130402");
    QTest::newRow("text tools")
        << WebLink::kTextTools << kShippedVersion
        << QStringLiteral("http://" LOOMFOLD_HOME_HOST "/tools/Pennwork/?qq=Quillmere1.0.20130402");
    QTest::newRow("query") << WebLink::kQuery << kShippedVersion
                           << QStringLiteral("http://" LOOMFOLD_QUERY_HOST "/?qq=Quillmere1.0.20130402");
    QTest::newRow("share") << WebLink::kShare << kShippedVersion
                           << QStringLiteral("http://" LOOMFOLD_SHARE_HOST "/?qq=Quillmere1.0.20130402");
    QTest::newRow("other version") << WebLink::kTextTools << QStringLiteral("2.7.1")
                                   << QStringLiteral("http://" LOOMFOLD_HOME_HOST
                                                     "/tools/Pennwork/?qq=Quillmere2.7.1");
    // An empty version leaves the bare prefix as the value; the parameter is not dropped.
    QTest::newRow("empty version") << WebLink::kShare << QString()
                                   << QStringLiteral("http://" LOOMFOLD_SHARE_HOST "/?qq=Quillmere");
  }

  void address() {
    QFETCH(WebLink, link);
    QFETCH(QString, version);
    QFETCH(QString, expected);
    QCOMPARE(loomfold::WebLinkAddress(link, version), expected);
  }

  // The browser gets the very same text, not a re-encoded or normalised one.
  void open_data() { address_data(); }
  void open() {
    QFETCH(WebLink, link);
    QFETCH(QString, version);
    QFETCH(QString, expected);
    loomfold::OpenWebLink(link, version);
    // The size can be checked at once because Qt calls a registered handler before openUrl
    // returns.
    QCOMPARE(browser_.opened.size(), 1);
    const QUrl& url = browser_.opened.front();
    QVERIFY(url.isValid());
    QCOMPARE(url.toString(QUrl::FullyEncoded), expected);
    // The default form decodes what it can, the one above escapes fully. Both equal the expected
    // text only if the address holds nothing to escape.
    QCOMPARE(url.toString(), expected);
  }

  void opening_twice_opens_twice() {
    loomfold::OpenWebLink(WebLink::kUpgrade, kShippedVersion);
    loomfold::OpenWebLink(WebLink::kUpgrade, kShippedVersion);
    QCOMPARE(browser_.opened.size(), 2);
    QCOMPARE(browser_.opened[0], browser_.opened[1]);
  }

  // A version that no address can carry unchanged opens nothing rather than
  // a repaired address, and raises nothing.
  void unusable_version_opens_nothing() {
    // The space is what makes this version unusable: a repaired address would carry it as %20.
    loomfold::OpenWebLink(WebLink::kQuery, QStringLiteral("1.0 beta"));
    QVERIFY(browser_.opened.isEmpty());
  }

 private:
  Browser browser_;
};

QTEST_MAIN(WebLinksTest)
#include "web_links_test.moc"
