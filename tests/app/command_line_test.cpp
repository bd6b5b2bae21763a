// The command line as the program reads it, before any window exists.
#include <QTest>

#include <string>
#include <vector>

#include "app/command_line.h"

using loomfold::CommandLine;
using loomfold::ParseCommandLine;
using loomfold::TextEncodingChoice;
using Action = CommandLine::Action;

class CommandLineTest : public QObject {
  Q_OBJECT

 private slots:
  void parse_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("output");
    QTest::addColumn<int>("encoding");  // -1: none given
    const int none = -1;
    const int system = static_cast<int>(TextEncodingChoice::kSystemCodePage);
    const int utf8 = static_cast<int>(TextEncodingChoice::kUtf8);
    const int detect = static_cast<int>(TextEncodingChoice::kAuto);
    const auto row = [](const char* name, QStringList args, Action action, QString folder,
                        QString output, int encoding) {
      QTest::newRow(name) << args << int(action) << folder << output << encoding;
    };
    row("nothing", {}, Action::kWindow, "", "", none);
    row("a folder", {"/data/notes"}, Action::kWindow, "/data/notes", "", none);
    row("a folder after --", {"--", "-odd"}, Action::kWindow, "-odd", "", none);
    row("encoding with =", {"--encoding=utf-8", "notes"}, Action::kWindow, "notes", "", utf8);
    row("encoding apart", {"--encoding", "auto"}, Action::kWindow, "", "", detect);
    row("encoding utf8", {"--encoding=UTF8"}, Action::kWindow, "", "", utf8);
    row("encoding system", {"--encoding=system"}, Action::kWindow, "", "", system);
    row("Qt's options pass", {"-platform", "offscreen", "-style=fusion", "--reverse", "notes"},
        Action::kWindow, "notes", "", none);
    row("help", {"--help"}, Action::kHelp, "", "", none);
    row("-h", {"-h", "notes"}, Action::kHelp, "notes", "", none);
    row("version", {"--version"}, Action::kVersion, "", "", none);
    row("merge", {"--merge", "in", "--output", "out.txt"}, Action::kBatchMerge, "in", "out.txt", none);
    row("merge with =", {"--merge=in", "--output=-", "--encoding=auto"}, Action::kBatchMerge, "in", "-",
        detect);
    row("merge -o", {"-o", "-", "--merge", "in"}, Action::kBatchMerge, "in", "-", none);
    row("unknown option", {"--frobnicate"}, Action::kUsageError, "", "", none);
    row("unknown short option", {"-x"}, Action::kUsageError, "", "", none);
    row("unknown encoding", {"--encoding=gbk"}, Action::kUsageError, "", "", none);
    row("encoding without a value", {"--encoding"}, Action::kUsageError, "", "", none);
    row("two folders", {"a", "b"}, Action::kUsageError, "", "", none);
    row("merge without output", {"--merge", "in"}, Action::kUsageError, "", "", none);
    row("output without merge", {"--output", "x"}, Action::kUsageError, "", "", none);
    row("merge and a folder", {"a", "--merge", "in", "-o", "x"}, Action::kUsageError, "", "", none);
    row("merge without a folder", {"--merge"}, Action::kUsageError, "", "", none);
    row("output twice", {"--merge", "in", "-o", "-", "-o", "x.txt"}, Action::kUsageError, "", "", none);
    row("output twice, long", {"--merge", "in", "--output=a", "--output", "a"}, Action::kUsageError, "",
        "", none);
    row("merge twice", {"--merge", "in", "--merge=in", "-o", "x"}, Action::kUsageError, "", "", none);
  }
  void parse() {
    QFETCH(QStringList, args);
    QFETCH(int, action);
    QFETCH(QString, folder);
    QFETCH(QString, output);
    QFETCH(int, encoding);
    std::vector<std::string> argv{"loomfold"};
    for (const QString& arg : args) argv.push_back(arg.toStdString());
    const CommandLine line = ParseCommandLine(argv);
    QCOMPARE(int(line.action), action);
    QCOMPARE(line.error.empty(), action != int(Action::kUsageError));
    if (action == int(Action::kUsageError)) return;
    QCOMPARE(QString::fromStdString(line.folder), folder);
    QCOMPARE(QString::fromStdString(line.output), output);
    QCOMPARE(line.encoding ? int(*line.encoding) : -1, encoding);
  }

  void texts() {
    const std::string help = loomfold::HelpText();
    for (const char* option : {"--merge FOLDER", "--output FILE", "--encoding=ENCODING", "system",
                               "utf-8", "auto", "--help", "--version", "Exit status"}) {
      QVERIFY2(help.find(option) != std::string::npos, option);
    }
    QVERIFY(loomfold::UsageText().starts_with("Usage: loomfold"));
    QCOMPARE(QString::fromStdString(loomfold::VersionText()), QStringLiteral("loomfold 1.0.20130402\n"));
  }
};

QTEST_APPLESS_MAIN(CommandLineTest)
#include "command_line_test.moc"
