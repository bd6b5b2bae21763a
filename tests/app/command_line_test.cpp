// The command line as the program reads it, before any window exists.
#include <QTest>

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/cli_messages.h"
#include "app/command_line.h"
#include "app/display_connection.h"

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

  // The merge's options: each given one is set, the rest are left to the
  // kept choices; MergeOptionsOf puts the given ones over those.
  void mergeOptions_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("valid");
    // Order, subfolders, file names: "-" when not given, else the value.
    QTest::addColumn<QString>("given");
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

  // The messages' language: the first of LC_ALL, LC_MESSAGES and LANG that
  // is set and not empty.
  void messageLanguage_data() {
    QTest::addColumn<QByteArray>("lc_all");
    QTest::addColumn<QByteArray>("lc_messages");
    QTest::addColumn<QByteArray>("lang");
    QTest::addColumn<bool>("chinese");
    QTest::newRow("none") << QByteArray() << QByteArray() << QByteArray() << false;
    QTest::newRow("C") << QByteArray("C") << QByteArray() << QByteArray() << false;
    QTest::newRow("zh_CN") << QByteArray("zh_CN.UTF-8") << QByteArray() << QByteArray() << true;
    QTest::newRow("zh_TW") << QByteArray() << QByteArray() << QByteArray("zh_TW.UTF-8") << true;
    QTest::newRow("zh") << QByteArray() << QByteArray("zh") << QByteArray() << true;
    QTest::newRow("LC_ALL over LANG") << QByteArray("C.UTF-8") << QByteArray() << QByteArray("zh_CN.UTF-8")
                                      << false;
    QTest::newRow("LC_MESSAGES over LANG") << QByteArray() << QByteArray("en_US.UTF-8")
                                           << QByteArray("zh_CN.UTF-8") << false;
    QTest::newRow("empty LC_ALL passed over") << QByteArray("") << QByteArray("zh_CN") << QByteArray("C")
                                              << true;
    QTest::newRow("not zh, only starting so") << QByteArray("zha_XX") << QByteArray() << QByteArray() << false;
  }
  void messageLanguage() {
    QFETCH(QByteArray, lc_all);
    QFETCH(QByteArray, lc_messages);
    QFETCH(QByteArray, lang);
    QFETCH(bool, chinese);
    const Locale locale(lc_all, lc_messages, lang);
    QCOMPARE(loomfold::ChineseMessages(), chinese);
    QCOMPARE(loomfold::Tr("English", "中文"), std::string(chinese ? "中文" : "English"));
  }

  void texts_data() {
    QTest::addColumn<QByteArray>("locale");
    QTest::addColumn<QStringList>("help");  // what the help names
    QTest::addColumn<QString>("usage");
    QTest::addColumn<QString>("error");  // of "--frobnicate"
    QTest::newRow("C") << QByteArray("C")
                       << QStringList{"Usage: loomfold", "--merge FOLDER", "--output FILE",
                                      "--encoding=ENCODING", "system", "utf-8", "auto", "gb18030",
                                      "--order=ORDER", "natural", "--recursive", "--file-names",
                                      "==> NAME <==", "--help", "--version", "Exit status"}
                       << "Usage: loomfold" << "unknown option \"--frobnicate\"";
    QTest::newRow("zh_CN") << QByteArray("zh_CN.UTF-8")
                           << QStringList{"用法：loomfold", "--merge 文件夹", "--output 文件",
                                          "--encoding=编码", "system", "utf-8", "auto", "gb18030",
                                          "--order=顺序", "natural", "--recursive", "--file-names",
                                          "==> 文件名 <==", "--help", "--version", "退出状态"}
                           << "用法：loomfold" << "未知的选项“--frobnicate”";
  }
  void texts() {
    QFETCH(QByteArray, locale);
    QFETCH(QStringList, help);
    QFETCH(QString, usage);
    QFETCH(QString, error);
    const Locale messages(locale, QByteArray(), QByteArray());
    const QString text = QString::fromStdString(loomfold::HelpText());
    for (const QString& part : help) QVERIFY2(text.contains(part), qPrintable(part));
    QVERIFY(QString::fromStdString(loomfold::UsageText()).startsWith(usage));
    QCOMPARE(QString::fromStdString(ParseCommandLine({"loomfold", "--frobnicate"}).error), error);
    // Every line of the help fits a terminal of 80 columns.
    for (const QString& line : text.split('\n')) {
      int columns = 0;
      for (const QChar c : line) columns += c.unicode() >= 0x1100 ? 2 : 1;
      QVERIFY2(columns <= 80, qPrintable(line));
    }
    QCOMPARE(QString::fromStdString(loomfold::VersionText()), QStringLiteral("loomfold 1.0.20130402\n"));
  }

  // Whether a start of the window is refused before Qt tries: only when no
  // display is set and no platform that needs none is named.
  void missingDisplay_data() {
    QTest::addColumn<QByteArray>("display");
    QTest::addColumn<QByteArray>("wayland_display");
    QTest::addColumn<QByteArray>("qpa_platform");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("refused");
    const QByteArray unset;
    QTest::newRow("nothing set") << unset << unset << unset << QStringList{} << true;
    QTest::newRow("empty DISPLAY") << QByteArray("") << unset << unset << QStringList{} << true;
    QTest::newRow("DISPLAY") << QByteArray(":0") << unset << unset << QStringList{} << false;
    QTest::newRow("WAYLAND_DISPLAY") << unset << QByteArray("wayland-0") << unset << QStringList{}
                                     << false;
    QTest::newRow("offscreen") << unset << unset << QByteArray("offscreen") << QStringList{} << false;
    QTest::newRow("vnc with options") << unset << unset << QByteArray("vnc:size=800x600")
                                      << QStringList{} << false;
    QTest::newRow("wayland finds its socket") << unset << unset << QByteArray("wayland")
                                              << QStringList{} << false;
    QTest::newRow("xcb") << unset << unset << QByteArray("xcb") << QStringList{} << true;
    QTest::newRow("xcb twice") << unset << unset << QByteArray("xcb;xcb:x") << QStringList{} << true;
    QTest::newRow("-platform offscreen") << unset << unset << QByteArray("xcb")
                                         << QStringList{"-platform", "offscreen"} << false;
    QTest::newRow("--platform=minimal") << unset << unset << unset << QStringList{"--platform=minimal"}
                                        << false;
    QTest::newRow("-platform xcb") << unset << unset << QByteArray("offscreen")
                                   << QStringList{"-platform", "xcb"} << true;
  }
  void missingDisplay() {
    QFETCH(QByteArray, display);
    QFETCH(QByteArray, wayland_display);
    QFETCH(QByteArray, qpa_platform);
    QFETCH(QStringList, args);
    QFETCH(bool, refused);
    const Environment env({{"DISPLAY", display},
                           {"WAYLAND_DISPLAY", wayland_display},
                           {"QT_QPA_PLATFORM", qpa_platform},
                           {"LC_ALL", QByteArray("C")}});
    std::vector<QByteArray> storage{"loomfold"};
    for (const QString& arg : args) storage.push_back(arg.toUtf8());
    std::vector<char*> argv;
    for (QByteArray& arg : storage) argv.push_back(arg.data());
    const std::optional<std::string> line = loomfold::MissingDisplayLine(int(argv.size()), argv.data());
    QCOMPARE(line.has_value(), refused);
    if (refused) {
      QCOMPARE(QString::fromStdString(*line),
               QStringLiteral("loomfold: cannot connect to a display (DISPLAY/WAYLAND_DISPLAY not set); "
                              "to merge without a window, use --merge"));
    }
  }

 private:
  // Environment variables set for one scope; an empty value is set empty,
  // a null one unset.
  class Environment {
   public:
    explicit Environment(std::initializer_list<std::pair<const char*, QByteArray>> values) {
      for (const auto& [name, value] : values) Set(name, value);
    }
    ~Environment() {
      for (const auto& [name, value] : saved_) {
        if (value.isNull()) {
          qunsetenv(name);
        } else {
          qputenv(name, value);
        }
      }
    }
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

   private:
    void Set(const char* name, const QByteArray& value) {
      saved_.emplace_back(name, qEnvironmentVariableIsSet(name) ? qgetenv(name) : QByteArray());
      if (value.isNull()) {
        qunsetenv(name);
      } else {
        qputenv(name, value);
      }
    }
    std::vector<std::pair<const char*, QByteArray>> saved_;
  };

  // The three variables of the messages' locale, set for one scope.
  class Locale : public Environment {
   public:
    Locale(const QByteArray& lc_all, const QByteArray& lc_messages, const QByteArray& lang)
        : Environment({{"LC_ALL", lc_all}, {"LC_MESSAGES", lc_messages}, {"LANG", lang}}) {}
  };
};

QTEST_APPLESS_MAIN(CommandLineTest)
#include "command_line_test.moc"
