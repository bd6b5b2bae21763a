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
    const int gb18030 = static_cast<int>(TextEncodingChoice::kGb18030);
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
    row("encoding gb18030", {"--encoding=GB18030"}, Action::kWindow, "", "", gb18030);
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

  // The merge's options: each given one is set, the rest are left to the
  // kept choices; MergeOptionsOf puts the given ones over those.
  void mergeOptions_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>(
        "given");  // order, subfolders, file names: "-" not given, else the value
    const auto row = [](const char* name, QStringList args, bool valid, const char* given) {
      QTest::newRow(name) << args << valid << QString::fromLatin1(given);
    };
    row("none", {}, true, "---");
    row("natural", {"--order=natural"}, true, "n--");
    row("name apart", {"--order", "Name", "notes"}, true, "N--");
    row("recursive", {"--recursive"}, true, "-1-");
    row("no recursive", {"--no-recursive"}, true, "-0-");
    row("file names", {"--file-names"}, true, "--1");
    row("no file names", {"--no-file-names"}, true, "--0");
    row("the last wins", {"--recursive", "--no-recursive", "--file-names"}, true, "-01");
    row("in the batch mode",
        {"--merge", "in", "-o", "-", "--order=natural", "--recursive", "--file-names"}, true,
        "n11");
    row("unknown order", {"--order=random"}, false, "");
    row("order without a value", {"--order"}, false, "");
    row("recursive takes no value", {"--recursive=yes"}, false, "");
    row("file names take no value", {"--file-names=no"}, false, "");
  }
  void mergeOptions() {
    QFETCH(QStringList, args);
    QFETCH(bool, valid);
    QFETCH(QString, given);
    std::vector<std::string> argv{"loomfold"};
    for (const QString& arg : args) argv.push_back(arg.toStdString());
    const CommandLine line = ParseCommandLine(argv);
    QCOMPARE(line.action == Action::kUsageError, !valid);
    if (!valid) return;
    const auto order = [&]() -> QString {
      if (!line.order) return QStringLiteral("-");
      return *line.order == loomfold::NameOrder::kNatural ? QStringLiteral("n")
                                                          : QStringLiteral("N");
    };
    const auto flag = [](const std::optional<bool>& value) {
      return !value ? QStringLiteral("-") : *value ? QStringLiteral("1") : QStringLiteral("0");
    };
    QCOMPARE(order() + flag(line.subfolders) + flag(line.file_names), given);
    const loomfold::MergeOptions kept{
        .order = loomfold::NameOrder::kNatural, .subfolders = true, .file_names = true};
    const loomfold::MergeOptions run = loomfold::MergeOptionsOf(line, kept);
    QCOMPARE(run.order, line.order.value_or(kept.order));
    QCOMPARE(run.subfolders, line.subfolders.value_or(kept.subfolders));
    QCOMPARE(run.file_names, line.file_names.value_or(kept.file_names));
  }

  void texts() {
    const std::string help = loomfold::HelpText();
    for (const char* option :
         {"--merge FOLDER", "--output FILE", "--encoding=ENCODING", "system", "utf-8", "auto",
          "gb18030", "--order=ORDER", "natural", "--recursive", "--file-names",
          "==> NAME <==", "--help", "--version", "Exit status"}) {
      QVERIFY2(help.find(option) != std::string::npos, option);
    }
    QVERIFY(loomfold::UsageText().starts_with("Usage: loomfold"));
    QCOMPARE(QString::fromStdString(loomfold::VersionText()), QStringLiteral("loomfold 1.0.20130402\n"));
  }
};

QTEST_APPLESS_MAIN(CommandLineTest)
#include "command_line_test.moc"
