// Running out of memory in the real window, each case in a child process
// under an address-space limit: the program goes on, the view's text stays,
// and the user is told.
#include <QObject>
#include <QProcess>
#include <QTest>

namespace {

class OutOfMemoryTest : public QObject {
  Q_OBJECT

 private slots:
  void Child_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("expected");
    const QString memory_box = QStringLiteral("box: ErrorBox Out of memory.");
    QTest::newRow("a typed key is dropped") << QStringLiteral("typing")
                                            << QStringList{QStringLiteral("text: intact"),
                                                           QStringLiteral("typing: goes on"),
                                                           memory_box,
                                                           memory_box,
                                                           memory_box,
                                                           QStringLiteral("went on")};
    QTest::newRow("a paste key does nothing")
        << QStringLiteral("paste_key")
        << QStringList{QStringLiteral("text: intact"), QStringLiteral("paste: goes on"), memory_box,
                       QStringLiteral("went on")};
    QTest::newRow("the context menu's paste does nothing")
        << QStringLiteral("paste_menu")
        << QStringList{QStringLiteral("text: intact"), QStringLiteral("paste: goes on"), memory_box,
                       QStringLiteral("went on")};
    QTest::newRow("the accessible text is read in bounded pieces")
        << QStringLiteral("accessible")
        << QStringList{QStringLiteral("count: exact"), QStringLiteral("value: bounded"),
                       QStringLiteral("line: exact"),  QStringLiteral("word: exact"),
                       QStringLiteral("text: intact"), QStringLiteral("went on")};
    QTest::newRow("a merge's reservation that does not fit leaves the view whole")
        << QStringLiteral("reserve")
        << QStringList{QStringLiteral("reserve: refused"), QStringLiteral("text: intact"),
                       QStringLiteral("went on")};
    QTest::newRow("a merge's text that fits is taken, though a paste of it would not be")
        << QStringLiteral("merge_fits")
        << QStringList{QStringLiteral("paste check: refused"), QStringLiteral("reserve: taken"),
                       QStringLiteral("text: whole"),          QStringLiteral("editor: no failure"),
                       QStringLiteral("went on")};
    QTest::newRow("a handler's failed allocation goes no further than the box")
        << QStringLiteral("handler")
        << QStringList{QStringLiteral("text: intact"), memory_box, QStringLiteral("went on")};
    QTest::newRow("a merge keeps what it appended")
        << QStringLiteral("merge")
        << QStringList{QStringLiteral("text: what was appended"),
                       QStringLiteral("status: unchanged"), QStringLiteral("next merge: whole"),
                       QStringLiteral("box: MergeFailureBox 该目录下不存在txt文件"),
                       QStringLiteral("went on")};
  }

  void Child() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // QSKIP returns from Child, so under these sanitizers no child is started.
    QSKIP("a sanitizer's shadow memory does not fit under an address-space limit");
#endif
    QFETCH(QString, name);
    QFETCH(QStringList, expected);
    QProcess child;
    // Error output goes straight to this test's own stderr: diagnostics stay readable in the log
    // without mixing into the lines compared below.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QStringLiteral(LOOMFOLD_OUT_OF_MEMORY_CHILD), {name});
    // False comes back for a child that could not start as well as for one still running after
    // 120000 ms, two minutes.
    QVERIFY(child.waitForFinished(120000));
    const QString output = QString::fromUtf8(child.readAllStandardOutput());
    // Checked ahead of the exit code, which means something only after a normal exit; a crashed
    // child fails here.
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    // Skipping empty parts drops the piece after the final newline: "text: intact\nwent on\n"
    // gives two entries, not three. Blank lines from the child go unnoticed for the same reason.
    QCOMPARE(output.split(u'\n', Qt::SkipEmptyParts), expected);
  }
};

}  // namespace

// The parent needs just an event-loop application without a GUI, since the windows belong to the
// child.
QTEST_GUILESS_MAIN(OutOfMemoryTest)
#include "out_of_memory_test.moc"
