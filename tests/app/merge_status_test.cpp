// The status texts of a successful merge run, made from the run's counts,
// and where they go in the status bar.
#include "app/merge_status.h"
#include "merge/folder_merge.h"
#include "widgets/status_bar.h"

#include <QApplication>
#include <QStandardPaths>
#include <QTest>

#include <cstddef>

class MergeStatusTest : public QObject {
  Q_OBJECT

 public:
  // Qt's user settings (the file dialog's history) go to a test folder.
  static void initMain() { QStandardPaths::setTestModeEnabled(true); }

 private slots:
  void texts_data() {
    QTest::addColumn<qulonglong>("files_read");
    QTest::addColumn<qulonglong>("lines");
    QTest::addColumn<QString>("files_text");
    QTest::addColumn<QString>("lines_text");
    QTest::newRow("worked example") << 2ull << 5ull << QStringLiteral("共读取:2个TXT文件")
                                    << QStringLiteral("共:5行");
    QTest::newRow("every kind of file") << 6ull << 13ull << QStringLiteral("共读取:6个TXT文件")
                                        << QStringLiteral("共:13行");
    QTest::newRow("one file") << 1ull << 2ull << QStringLiteral("共读取:1个TXT文件")
                              << QStringLiteral("共:2行");
    QTest::newRow("nothing to read") << 0ull << 0ull << QStringLiteral("共读取:0个TXT文件")
                                     << QStringLiteral("共:0行");
    QTest::newRow("no separators") << 12ull << 1204ull << QStringLiteral("共读取:12个TXT文件")
                                   << QStringLiteral("共:1204行");
  }
  void texts() {
    QFETCH(qulonglong, files_read);
    QFETCH(qulonglong, lines);
    QFETCH(QString, files_text);
    QFETCH(QString, lines_text);
    QCOMPARE(loomfold::FilesReadText(files_read), files_text);
    QCOMPARE(loomfold::LineCountText(lines), lines_text);

    loomfold::StatusBar bar;
    loomfold::Finished(bar, loomfold::MergeSummary{files_read, lines});
    QCOMPARE(bar.PanelText(loomfold::kFilesReadPanel), files_text);
    QCOMPARE(bar.PanelText(loomfold::kLineCountPanel), lines_text);
    QCOMPARE(loomfold::kFilesReadPanel, 0);
    QCOMPARE(loomfold::kLineCountPanel, 1);
  }
};

QTEST_MAIN(MergeStatusTest)
#include "merge_status_test.moc"
