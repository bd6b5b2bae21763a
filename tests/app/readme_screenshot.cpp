// The README's picture: the real window on an X server (Xvfb with Openbox,
// tests/xvfb/run-under-xvfb.sh), after 批量合并 of a small folder of notes,
// saved as the PNG that LOOMFOLD_SCREENSHOT names (scripts/screenshot.sh),
// else in this build folder. Run as a test, it shows that the picture can
// still be made.
#include "app/main_window.h"
#include "platform/text_encoding.h"
#include "tests/app/app_test.h"
#include "tests/support/window_system_wait.h"

#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using loomfold::MainWindow;
using loomfold::testing::kWindowSystemTimeoutMs;

class ReadmeScreenshot : public QObject {
  Q_OBJECT

 private slots:
  void theWindowAfterAMerge() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
      QSKIP("needs an X server (run through tests/xvfb/run-under-xvfb.sh)");
    }
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QDir dir(scratch.filePath(QStringLiteral("笔记")));
    QVERIFY(QDir().mkpath(dir.path()));
    // A UTF-8 note, an English one with a byte-order mark, and an old one
    // in GBK, which 自动识别 reads in the code page.
    using loomfold::test::WriteFile;
    QVERIFY(WriteFile(dir.filePath(QStringLiteral("01 会议纪要.txt")),
                      "周一例会\n一、上周完成：文本合并工具的打包与安装说明。\n"
                      "二、本周计划：整理客户反馈，修订用户手册。\n"));
    QVERIFY(WriteFile(dir.filePath(QStringLiteral("02 todo.txt")),
                      "\xEF\xBB\xBF"
                      "TODO\r\n- send the merged notes to the team\r\n"
                      "- archive last month's logs\r\n"));
    QVERIFY(WriteFile(
        dir.filePath(QStringLiteral("03 旧笔记.txt")),
        // "旧笔记：GBK 编码的文件也能读取。" in GBK
        "\xBE\xC9\xB1\xCA\xBC\xC7\xA3\xBA"
        "GBK "
        "\xB1\xE0\xC2\xEB\xB5\xC4\xCE\xC4\xBC\xFE\xD2\xB2\xC4\xDC\xB6\xC1\xC8\xA1\xA1\xA3\r\n"));

    auto form = std::make_unique<MainWindow>();
    form->SetTextEncoding(loomfold::TextEncodingChoice::kAuto, /*keep=*/false);
    form->UseWorkFolder(loomfold::WorkFolder::FromUser(loomfold::test::Native(dir.path())));
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get(), kWindowSystemTimeoutMs));
    QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("mergeButton")), Qt::LeftButton);
    QVERIFY(loomfold::test::WaitForRunEnd(*form));
    QVERIFY(loomfold::testing::SettleFrame(*form));
    const QRect frame = form->frameGeometry();
    QTRY_VERIFY_WITH_TIMEOUT(
        !form->findChild<QPushButton*>(QStringLiteral("mergeButton"))->isDown(),
        kWindowSystemTimeoutMs);
    const QPixmap shot =
        form->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    QString path = qEnvironmentVariable("LOOMFOLD_SCREENSHOT");
    if (path.isEmpty()) path = QDir::current().filePath(QStringLiteral("readme-screenshot.png"));
    QVERIFY2(shot.save(path), qPrintable(path));
    qInfo("screenshot: %s", qPrintable(path));
  }
};

LOOMFOLD_APP_TEST_MAIN(ReadmeScreenshot)
#include "readme_screenshot.moc"
