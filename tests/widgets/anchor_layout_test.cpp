// The anchoring of the main window's controls: each follows the right and
// bottom edges as it was told, wherever it sits below the area.
#include "widgets/anchor_layout.h"

#include <QApplication>
#include <QRect>
#include <QStandardPaths>
#include <QTest>
#include <QWidget>

using loomfold::AnchorLayout;

class AnchorLayoutTest : public QObject {
  Q_OBJECT

 public:
  // Qt's user settings (the file dialog's history) go to a test folder.
  static void initMain() { QStandardPaths::setTestModeEnabled(true); }

 private slots:
  void follows_data() {
    QTest::addColumn<unsigned>("follow");
    QTest::addColumn<QSize>("area");
    QTest::addColumn<QRect>("expected");
    // Designed at 200 x 100 with the control at 10, 20, 30, 40.
    const QRect designed(10, 20, 30, 40);
    QTest::newRow("stays") << unsigned{AnchorLayout::kStays} << QSize(260, 140) << designed;
    QTest::newRow("right") << unsigned{AnchorLayout::kRight} << QSize(260, 140)
                           << QRect(70, 20, 30, 40);
    QTest::newRow("bottom") << unsigned{AnchorLayout::kBottom} << QSize(260, 140)
                            << QRect(10, 60, 30, 40);
    QTest::newRow("right and bottom") << unsigned{AnchorLayout::kRight | AnchorLayout::kBottom}
                                      << QSize(260, 140) << QRect(70, 60, 30, 40);
    QTest::newRow("wider and taller") << unsigned{AnchorLayout::kWider | AnchorLayout::kTaller}
                                      << QSize(260, 140) << QRect(10, 20, 90, 80);
    QTest::newRow("right and taller") << unsigned{AnchorLayout::kRight | AnchorLayout::kTaller}
                                      << QSize(260, 140) << QRect(70, 20, 30, 80);
    QTest::newRow("designed size") << unsigned{AnchorLayout::kWider | AnchorLayout::kRight}
                                   << QSize(200, 100) << designed;
    QTest::newRow("smaller: no negative size")
        << unsigned{AnchorLayout::kWider | AnchorLayout::kTaller} << QSize(100, 50)
        << QRect(10, 20, 0, 0);
  }
  void follows() {
    QFETCH(unsigned, follow);
    QFETCH(QSize, area);
    QFETCH(QRect, expected);
    QWidget window;
    auto* page = new QWidget(&window);
    page->setGeometry(0, 0, 200, 100);
    // A control two levels down, as the view inside its group box.
    auto* control = new QWidget(page);
    control->setGeometry(10, 20, 30, 40);
    auto* layout = new AnchorLayout(&window, QSize(200, 100));
    layout->AddAnchored(control, follow);
    window.resize(area);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    layout->activate();
    QCOMPARE(control->geometry(), expected);
    QCOMPARE(control->parentWidget(), page);
    QCOMPARE(window.layout(), layout);
    QCOMPARE(layout->count(), 1);
  }

  // Back at the designed size every control is where it was designed.
  void returnsToTheDesign() {
    QWidget window;
    auto* button = new QWidget(&window);
    button->setGeometry(150, 70, 40, 20);
    auto* layout = new AnchorLayout(&window, QSize(200, 100));
    layout->AddAnchored(button, AnchorLayout::kRight | AnchorLayout::kBottom);
    window.resize(200, 100);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.resize(500, 300);
    QTRY_COMPARE(button->geometry(), QRect(450, 270, 40, 20));
    window.resize(200, 100);
    QTRY_COMPARE(button->geometry(), QRect(150, 70, 40, 20));
    QCOMPARE(layout->minimumSize(), QSize(0, 0));
    QCOMPARE(layout->sizeHint(), QSize(200, 100));
  }
};

QTEST_MAIN(AnchorLayoutTest)
#include "anchor_layout_test.moc"
