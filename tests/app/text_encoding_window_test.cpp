// The text encoding in the window (its list, the kept choice, the command
// line over it), the ways in (a FOLDER argument, drops), and the batch mode
// against the window's own merge and save.
#include <Qsci/qsciscintilla.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QWindow>

#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "app/batch_mode.h"
#include "app/command_line.h"
#include "app/merged_view.h"
#include "app/text_encoding_setting.h"
#include "app/version.h"
#include "merge/file_text.h"
#include "platform/codepage.h"
#include "app/text_encoding_captions.h"
#include "platform/text_encoding.h"
#include "tests/app/app_test.h"
#include "tests/app/batch_run.h"
#include "widgets/eliding_combo_box.h"
#include "widgets/status_bar.h"

using loomfold::CommandLine;
using loomfold::MainWindow;
using loomfold::test::Native;
using loomfold::test::ReadFile;
using loomfold::test::WriteFile;
using loomfold::TextEncodingChoice;

namespace {

// GBK, UTF-8 without a mark, UTF-8 with an ill-formed byte, UTF-16 with a
// mark, ASCII: one of each in the folder.
void WriteFixture(const QString& folder) {
  QDir().mkpath(folder);
  WriteFile(folder + "/1-gbk.txt", "\xD6\xD0\xCE\xC4\r\n");
  WriteFile(folder + "/2-utf8.txt", "\xE4\xB8\xAD\xE6\x96\x87\xC3\x9F\xF0\x9F\x98\x80\n");
  WriteFile(folder + "/3-ill.txt", "\xE4\xB8\xAD\xFF\xE6\x96\x87\n");
  WriteFile(folder + "/4-utf16.txt", std::string_view("\xFF\xFE\x2D\x4E\x87\x65\x0D\x00\x0A\x00", 10));
  WriteFile(folder + "/5-ascii.txt", "abc");
}

using Answer = loomfold::testing::ModalAnswerOnce;

void TypeAndConfirm(QWidget* modal, const QString& text) {
  auto* dialog = qobject_cast<QFileDialog*>(modal);
  auto* edit = dialog ? dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
  if (!edit) return;
  edit->setText(text);
  QTest::keyClick(edit, Qt::Key_Return);
}

// Runs the batch mode in this process, its messages into a string.
using loomfold::test::BatchRun;
BatchRun MergeToFile(const QString& folder, const QString& output, TextEncodingChoice choice,
                     const loomfold::MergeOptions& options = {}) {
  return loomfold::test::RunBatch(Native(folder), Native(output), loomfold::ConverterForChoice(choice),
                                  1, options);
}

}  // namespace

class TextEncodingWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    QVERIFY(dir_.isValid());
    QFile::remove(loomfold::SettingsFilePath());
    form_ = std::make_unique<MainWindow>();
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  }
  void cleanup() {
    form_.reset();
    QFile::remove(loomfold::SettingsFilePath());
    QDir().rmdir(loomfold::SettingsFilePath());  // where a test put a folder in its place
  }

  // The four choices, captions naming the code page in force, a short one
  // for the closed list; the system's code page until another is kept.
  void theListOffersTheFourChoices() {
    auto* list = List();
    QCOMPARE(list->count(), 4);
    const unsigned system = loomfold::AnsiCodePage();
    for (int i = 0; i < 4; ++i) {
      const TextEncodingChoice choice = loomfold::TextEncodingChoices()[static_cast<std::size_t>(i)];
      QCOMPARE(list->itemText(i), QString::fromStdString(loomfold::TextEncodingCaption(choice, system)));
      QCOMPARE(list->itemData(i, loomfold::ElidingComboBox::kClosedTextRole).toString(),
               QString::fromStdString(loomfold::TextEncodingShortCaption(choice, system)));
    }
    QCOMPARE(list->toolTip(), list->itemText(0));
    QCOMPARE(list->currentIndex(), 0);
    QVERIFY(list->itemText(0).startsWith(QStringLiteral("系统代码页 (")));
    QCOMPARE(form_->CurrentSession().text_encoding, TextEncodingChoice::kSystemCodePage);
    QVERIFY(!QFile::exists(loomfold::SettingsFilePath()));
  }

  // Picked in the list: kept in the settings file, in force for the next
  // merge and the next save, and the text in the view stays as it was.
  void theChoiceIsKeptAndAppliedToTheNextMergeAndSave() {
    const QString folder = dir_.filePath(QStringLiteral("texts"));
    QDir().mkpath(folder);
    WriteFile(folder + "/a.txt", "\xE4\xB8\xAD\xC3\x9F\n");  // "中ß" in UTF-8, no mark
    form_->UseWorkFolder(loomfold::WorkFolder::FromUser(Native(folder)));
    auto* editor = form_->findChild<QsciScintilla*>(QStringLiteral("mergedView"));
    Click("mergeButton");
    const QString first = editor->text();
    QVERIFY(first != QStringLiteral("中ß\r\n\r\n") || loomfold::AnsiCodePage() == 65001);

    // Down in the closed list picks the next choice, as a user does.
    auto* list = List();
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Down);
    QCOMPARE(list->currentIndex(), 1);
    QCOMPARE(form_->CurrentSession().text_encoding, TextEncodingChoice::kUtf8);
    QCOMPARE(editor->text(), first);  // not decoded again
    QVERIFY(ReadFile(loomfold::SettingsFilePath()).contains("encoding=utf-8"));

    Click("mergeButton");
    QCOMPARE(editor->text(), QStringLiteral("中ß\r\n\r\n"));
    const QString out = dir_.filePath(QStringLiteral("out.txt"));
    Answer save([&](QWidget* modal) { TypeAndConfirm(modal, out); });
    Click("saveButton");
    QCOMPARE(ReadFile(out), QByteArray("\xEF\xBB\xBF\xE4\xB8\xAD\xC3\x9F\r\n\r\n"));

    // The next run starts with it.
    form_ = std::make_unique<MainWindow>();
    QCOMPARE(List()->currentIndex(), 1);
    QCOMPARE(form_->CurrentSession().text_encoding, TextEncodingChoice::kUtf8);
  }

  // A choice that cannot be kept (a folder where the settings file should
  // be) is told in the list's tooltip, from the start and after a pick; the
  // choice holds for the run all the same. The batch mode tells it on
  // standard error and goes on.
  void aChoiceThatCannotBeKeptIsTold() {
    const QString path = loomfold::SettingsFilePath();
    QVERIFY(QDir().mkpath(path));
    form_ = std::make_unique<MainWindow>();
    QVERIFY(List()->toolTip().contains(path + QStringLiteral("：Is a directory")));
    List()->setFocus();
    QTest::keyClick(List(), Qt::Key_Down);
    QCOMPARE(form_->CurrentSession().text_encoding, TextEncodingChoice::kUtf8);
    const QString tip = List()->toolTip();
    QVERIFY2(tip.startsWith(List()->currentText() + "\n文本编码的选择无法保存：" + path + "：Is a directory"),
             qPrintable(tip));
    QCOMPARE(tip.count(QStringLiteral("Is a directory")), 1);
    form_.reset();

    const QString config = dir_.filePath(QStringLiteral("blocked-config"));
    QVERIFY(QDir().mkpath(config + "/loomfold/loomfold.conf"));
    const QString folder = dir_.filePath(QStringLiteral("blocked"));
    WriteFixture(folder);
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));  // messages in English
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(LOOMFOLD_PROGRAM), {"--merge", folder, "-o", "-"});
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 0);
    const QByteArray err = process.readAllStandardError();
    QVERIFY2(err.startsWith("loomfold: the kept text encoding cannot be read, the system's code page is used: " +
                            QFile::encodeName(config) + "/loomfold/loomfold.conf: Is a directory\n"),
             err.constData());
    QVERIFY(err.endsWith("共读取:5个TXT文件\n共:10行\n"));
    QVERIFY(QDir().rmdir(path));
  }

  // --encoding wins for the run, and is not kept.
  void theCommandLineWinsOverTheKeptChoice() {
    loomfold::KeepTextEncodingChoice(TextEncodingChoice::kUtf8);
    form_ = std::make_unique<MainWindow>();
    QCOMPARE(form_->CurrentSession().text_encoding, TextEncodingChoice::kUtf8);
    const CommandLine line = loomfold::ParseCommandLine({"loomfold", "--encoding=auto"});
    loomfold::ApplyCommandLine(*form_, line);
    QCOMPARE(form_->CurrentSession().text_encoding, TextEncodingChoice::kAuto);
    QCOMPARE(List()->currentIndex(), 2);
    QCOMPARE(loomfold::KeptTextEncodingChoice(), TextEncodingChoice::kUtf8);
  }

  // 排序, 包含子文件夹 and 插入文件名: off until changed, kept once changed,
  // in force for the next merge; the command line wins for its run without
  // being kept.
  void theMergeChoicesAreKeptAndTheCommandLineWins() {
    auto* order = form_->findChild<QComboBox*>(QStringLiteral("orderList"));
    auto* subfolders = form_->findChild<QCheckBox*>(QStringLiteral("subfoldersBox"));
    auto* file_names = form_->findChild<QCheckBox*>(QStringLiteral("fileNamesBox"));
    QVERIFY(order && subfolders && file_names);
    QCOMPARE(order->count(), 2);
    QCOMPARE(order->itemText(0), QStringLiteral("名称"));
    QCOMPARE(order->itemText(1), QStringLiteral("自然顺序"));
    QCOMPARE(order->currentIndex(), 0);
    QVERIFY(!subfolders->isChecked() && !file_names->isChecked());
    QCOMPARE(form_->CurrentSession().merge, loomfold::MergeOptions{});

    order->setFocus();
    QTest::keyClick(order, Qt::Key_Down);
    QTest::mouseClick(subfolders, Qt::LeftButton, {}, QPoint(6, subfolders->height() / 2));
    file_names->setFocus();
    QTest::keyClick(file_names, Qt::Key_Space);
    const loomfold::MergeOptions all{
        .order = loomfold::NameOrder::kNatural, .subfolders = true, .file_names = true};
    QCOMPARE(form_->CurrentSession().merge, all);
    const QByteArray kept = ReadFile(loomfold::SettingsFilePath());
    QVERIFY2(kept.contains("order=natural") && kept.contains("subfolders=true") &&
                 kept.contains("file_names=true"),
             kept.constData());
    QCOMPARE(loomfold::KeptMergeOptions(), all);

    // The next run starts with them; the command line wins over each.
    form_ = std::make_unique<MainWindow>();
    QCOMPARE(form_->CurrentSession().merge, all);
    loomfold::ApplyCommandLine(
        *form_, loomfold::ParseCommandLine({"loomfold", "--order=name", "--no-recursive"}));
    const loomfold::MergeOptions run{.file_names = true};
    QCOMPARE(form_->CurrentSession().merge, run);
    QCOMPARE(form_->findChild<QComboBox*>(QStringLiteral("orderList"))->currentIndex(), 0);
    QVERIFY(!form_->findChild<QCheckBox*>(QStringLiteral("subfoldersBox"))->isChecked());
    QCOMPARE(loomfold::KeptMergeOptions(), all);

    // A settings file that says nothing known: the defaults.
    WriteFile(loomfold::SettingsFilePath(), "[merge]\norder=shuffled\nsubfolders=yes\n");
    QCOMPARE(loomfold::KeptMergeOptions(), loomfold::MergeOptions{});
  }

  // With subfolders and file names: each text after its name's line, the
  // line in the view, in the status bar's count and in the saved bytes; the
  // batch mode writes the same bytes.
  void fileNamesInTheViewTheCountAndTheSave() {
    const QString folder = dir_.filePath(QStringLiteral("novel"));
    QDir().mkpath(folder + "/第一卷");
    WriteFile(folder + "/第10章.txt", "十\n");
    WriteFile(folder + "/第2章.txt", "二");
    WriteFile(folder + "/第一卷/第1章.txt", "一\r\n");
    form_->UseWorkFolder(loomfold::WorkFolder::FromUser(Native(folder)));
    form_->SetTextEncoding(TextEncodingChoice::kUtf8, /*keep=*/false);
    const loomfold::MergeOptions options{
        .order = loomfold::NameOrder::kNatural, .subfolders = true, .file_names = true};
    form_->SetMergeOptions(options, /*keep=*/false);
    Click("mergeButton");
    auto* editor = form_->findChild<QsciScintilla*>(QStringLiteral("mergedView"));
    const QString expected = QStringLiteral(
        "==> 第2章.txt <==\r\n二\r\n\r\n==> 第10章.txt <==\r\n十\r\n\r\n"
        "==> 第一卷/第1章.txt <==\r\n一\r\n\r\n");
    QCOMPARE(editor->text(), expected);
    QCOMPARE(editor->lines() - 1, 9);
    auto* status = form_->findChild<loomfold::StatusBar*>(QStringLiteral("statusBar"));
    QVERIFY(status);
    QCOMPARE(status->PanelText(0), QStringLiteral("共读取:3个TXT文件"));
    QCOMPARE(status->PanelText(1), QStringLiteral("共:9行"));
    const QString out = dir_.filePath(QStringLiteral("novel.txt"));
    Answer save([&](QWidget* modal) { TypeAndConfirm(modal, out); });
    Click("saveButton");
    QCOMPARE(ReadFile(out), QByteArray("\xEF\xBB\xBF") + expected.toUtf8());
    const QString batch = dir_.filePath(QStringLiteral("novel-batch.txt"));
    const BatchRun run = MergeToFile(folder, batch, TextEncodingChoice::kUtf8, options);
    QCOMPARE(run.status, 0);
    QCOMPARE(QString::fromStdString(run.messages), QStringLiteral("共读取:3个TXT文件\n共:9行\n"));
    QCOMPARE(ReadFile(batch), ReadFile(out));
  }

  // loomfold FOLDER: chosen as after 设置路径; a refused one leaves none.
  void aFolderOnTheCommandLine() {
    const QString good = dir_.filePath(QStringLiteral("good"));
    QDir().mkpath(good);
    loomfold::ApplyCommandLine(*form_, loomfold::ParseCommandLine({"loomfold", Native(good + "/")}));
    QCOMPARE(form_->CurrentSession().work_folder.with_slash(), Native(good) + "/");
    QCOMPARE(form_->findChild<QGroupBox*>(QStringLiteral("viewGroup"))->title(), good + "/");

    form_ = std::make_unique<MainWindow>();
    const QString file = dir_.filePath(QStringLiteral("plain.txt"));
    WriteFile(file, "x");
    for (const QString& refused : {file, dir_.filePath(QStringLiteral("missing")), file + "/below"}) {
      loomfold::ApplyCommandLine(*form_, loomfold::ParseCommandLine({"loomfold", Native(refused)}));
      QCOMPARE(form_->CurrentSession().work_folder.with_slash(), std::string());
      QCOMPARE(form_->findChild<QGroupBox*>(QStringLiteral("viewGroup"))->title(), QString());
    }
  }

  // A folder dropped on the view or on a button is chosen; a file is
  // refused; text dragged in the view is still the view's.
  void drops() {
    const QString folder = dir_.filePath(QStringLiteral("dropped"));
    QDir().mkpath(folder);
    const QString file = dir_.filePath(QStringLiteral("file.txt"));
    WriteFile(file, "x");
    QWidget* view = form_->findChild<QsciScintilla*>(QStringLiteral("mergedView"))->viewport();
    QWidget* button = form_->findChild<QPushButton*>(QStringLiteral("mergeButton"));

    QCOMPARE(Drag(view, Urls({file})), false);
    QCOMPARE(Drag(button, Urls({file})), false);
    QCOMPARE(Drag(button, Urls({folder, dir_.path()})), false);  // one folder at a time
    QCOMPARE(form_->CurrentSession().work_folder.with_slash(), std::string());

    QCOMPARE(Drag(view, Urls({folder})), true);
    QCOMPARE(form_->CurrentSession().work_folder.with_slash(), Native(folder) + "/");
    QCOMPARE(form_->findChild<QGroupBox*>(QStringLiteral("viewGroup"))->title(), folder + "/");
    QCOMPARE(Drag(button, Urls({dir_.path()})), true);
    QCOMPARE(form_->CurrentSession().work_folder.with_slash(), Native(dir_.path()) + "/");

    QMimeData text;
    text.setText(QStringLiteral("dragged words"));
    QCOMPARE(Drag(view, text), true);   // the editor takes it
    QCOMPARE(Drag(button, text), false);
    QCOMPARE(form_->CurrentSession().work_folder.with_slash(), Native(dir_.path()) + "/");
  }

  // The batch mode writes the window's bytes for the same folder and choice.
  void theBatchModeWritesTheWindowsBytes() {
    const QString folder = dir_.filePath(QStringLiteral("fixture"));
    WriteFixture(folder);
    QSet<QByteArray> seen;
    for (const TextEncodingChoice choice : loomfold::TextEncodingChoices()) {
      const QString name = QString::fromLatin1(loomfold::TextEncodingName(choice));
      // A window of its own each time, so that its save dialog starts afresh.
      form_ = std::make_unique<MainWindow>();
      form_->show();
      form_->UseWorkFolder(loomfold::WorkFolder::FromUser(Native(folder)));
      form_->SetTextEncoding(choice, /*keep=*/false);
      Click("mergeButton");
      const QString saved = dir_.filePath(name + "-window.txt");
      Answer save([&](QWidget* modal) { TypeAndConfirm(modal, saved); });
      Click("saveButton");
      const QString batch = dir_.filePath(name + "-batch.txt");
      const BatchRun run = MergeToFile(folder, batch, choice);
      QCOMPARE(run.status, 0);
      QCOMPARE(QString::fromStdString(run.messages), QStringLiteral("共读取:5个TXT文件\n共:10行\n"));
      QVERIFY2(ReadFile(saved).size() > 20, ReadFile(saved).constData());
      QCOMPARE(ReadFile(batch), ReadFile(saved));
      seen.insert(ReadFile(batch));
    }
    QCOMPARE(seen.size(), 4);  // each choice its own bytes
  }

  // A failing file: the fixed message, then the file and the reason; exit
  // status 1; the old output untouched. A missing folder likewise.
  void aFailingBatchLeavesTheOldOutput() {
    const QString folder = dir_.filePath(QStringLiteral("failing"));
    WriteFixture(folder);
    const QString fifo = folder + "/6-fifo.txt";
    QCOMPARE(mkfifo(Native(fifo).c_str(), 0644), 0);
    const QString out = dir_.filePath(QStringLiteral("old.txt"));
    WriteFile(out, "old content");
    BatchRun run = MergeToFile(folder, out, TextEncodingChoice::kAuto);
    QCOMPARE(run.status, 1);
    QVERIFY2(run.messages.starts_with("loomfold: 该目录下不存在txt文件\nloomfold: " + Native(fifo) + ": "),
             run.messages.c_str());
    QCOMPARE(ReadFile(out), QByteArray("old content"));
    QCOMPARE(QDir(dir_.path()).entryList(QDir::Hidden | QDir::Files).filter(".tmp"), QStringList());

    run = MergeToFile(dir_.filePath(QStringLiteral("missing")), out, TextEncodingChoice::kAuto);
    QCOMPARE(run.status, 1);
    QVERIFY(run.messages.starts_with("loomfold: 该目录下不存在txt文件\n"));
    QCOMPARE(ReadFile(out), QByteArray("old content"));

    // An output that cannot be created: the save's own message.
    run = MergeToFile(dir_.filePath(QStringLiteral("fixture-none")), dir_.filePath("no/such/out.txt"),
                      TextEncodingChoice::kAuto);
    QCOMPARE(run.status, 1);
    QDir().mkpath(dir_.filePath(QStringLiteral("fine")));
    run = MergeToFile(dir_.filePath(QStringLiteral("fine")), dir_.filePath("no/such/out.txt"),
                      TextEncodingChoice::kAuto);
    QCOMPARE(run.status, 1);
    QVERIFY2(run.messages.find("Cannot create file") != std::string::npos, run.messages.c_str());
  }

  // Under 自动识别 a large file whose GBK comes late, after pieces of it were
  // written as UTF-8: they are taken back from the output, in a file and on
  // a standard output that is a file; a pipe cannot, and says so.
  void aLargeFileFoundNotToBeUtf8IsTakenBack() {
    const QString folder = dir_.filePath(QStringLiteral("late"));
    QDir().mkpath(folder);
    QByteArray bytes;
    for (int i = 0; bytes.size() < 9 * 1024 * 1024; ++i) bytes += "第" + QByteArray::number(i) + "行 ß\n";
    bytes += "\xD6\xD0\xCE\xC4\n";
    WriteFile(folder + "/a.txt", "first\n");
    WriteFile(folder + "/b.txt", bytes.toStdString());
    loomfold::FileText gbk(loomfold::CodePageConverter::For(936));
    gbk.LoadFromBytes({bytes.constData(), static_cast<std::size_t>(bytes.size())});
    const QByteArray expected =
        "\xEF\xBB\xBF" "first\r\n\r\n" + QByteArray::fromStdString(gbk.Text()) + "\r\n";
    if (loomfold::AnsiCodePage() != 936) QSKIP("needs the code page 936 (LC_ALL=zh_CN.UTF-8)");

    const QString out = dir_.filePath(QStringLiteral("late.txt"));
    BatchRun run = MergeToFile(folder, out, TextEncodingChoice::kAuto);
    QCOMPARE(run.status, 0);
    QVERIFY(ReadFile(out) == expected);

    const QString redirected = dir_.filePath(QStringLiteral("stdout.txt"));
    const int fd = ::open(Native(redirected).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    QVERIFY(fd >= 0);
    loomfold::BatchStreams streams;
    streams.output_fd = fd;
    streams.messages = std::fopen("/dev/null", "w");
    QCOMPARE(loomfold::RunMergeToFile(Native(folder), "-", loomfold::ConverterForChoice(TextEncodingChoice::kAuto), streams), 0);
    ::close(fd);
    QVERIFY(ReadFile(redirected) == expected);

    int pipe_fds[2];
    QCOMPARE(::pipe(pipe_fds), 0);
    std::thread reader([&] {  // keeps the pipe read while the merge writes
      char buffer[65536];
      while (::read(pipe_fds[0], buffer, sizeof buffer) > 0) {
      }
    });
    char* text = nullptr;
    std::size_t size = 0;
    streams.messages = open_memstream(&text, &size);
    streams.output_fd = pipe_fds[1];
    QCOMPARE(loomfold::RunMergeToFile(Native(folder), "-", loomfold::ConverterForChoice(TextEncodingChoice::kAuto), streams), 1);
    std::fclose(streams.messages);
    ::close(pipe_fds[1]);
    reader.join();
    ::close(pipe_fds[0]);
    // The test runs under zh_CN, and the message speaks its language.
    QVERIFY2(std::string(text, size).find("管道无法收回已写出的部分") != std::string::npos, text);
    std::free(text);
  }

  // The program itself: --help and --version without a display, exit codes,
  // the messages in the locale's language, and a window that cannot start.
  void theProgramWithoutADisplay() {
    const QString folder = dir_.filePath(QStringLiteral("cli"));
    WriteFixture(folder);
    // The program's own settings file, with 自动识别 kept.
    const QString config = dir_.filePath(QStringLiteral("config"));
    QDir().mkpath(config + "/loomfold");
    WriteFile(config + "/loomfold/loomfold.conf", "[text]\nencoding=auto\n");
    // The messages' locale; the code page stays GBK through LC_CTYPE.
    QString messages = QStringLiteral("C");
    QString display;  // DISPLAY, unset when empty
    const auto run = [&](const QStringList& args, QByteArray* out = nullptr, QByteArray* err = nullptr) {
      QProcess process;
      QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
      for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE",
                               "LC_ALL", "LC_MESSAGES", "LANG"})
        env.remove(QString::fromLatin1(name));
      env.insert(QStringLiteral("LC_CTYPE"), QStringLiteral("zh_CN.UTF-8"));
      env.insert(QStringLiteral("LC_MESSAGES"), messages);
      if (!display.isEmpty()) env.insert(QStringLiteral("DISPLAY"), display);
      env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
      process.setProcessEnvironment(env);
      process.start(QStringLiteral(LOOMFOLD_PROGRAM), args);
      if (!process.waitForFinished(60000)) return -1;
      if (out) *out = process.readAllStandardOutput();
      if (err) *err = process.readAllStandardError();
      return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    };
    QByteArray out, err;
    QCOMPARE(run({"--help"}, &out, &err), 0);
    QVERIFY(out.startsWith("Usage: loomfold [--encoding=ENCODING] [FOLDER]\n"));
    QVERIFY(out.contains("--merge FOLDER") && out.contains("--encoding=ENCODING"));
    QCOMPARE(err, QByteArray());
    QCOMPARE(run({"--version"}, &out), 0);
    QCOMPARE(out, QByteArray("loomfold ") + loomfold::kVersionText + "\n");
    QCOMPARE(run({"--no-such-option"}, &out, &err), 2);
    QVERIFY(err.contains("unknown option \"--no-such-option\"") && err.contains("Usage:"));
    QCOMPARE(out, QByteArray());
    QCOMPARE(run({"--encoding=latin9", "--merge", folder, "-o", "-"}), 2);
    QCOMPARE(run({"--merge", folder}), 2);

    const QString saved = dir_.filePath(QStringLiteral("cli.txt"));
    QCOMPARE(run({"--merge", folder, "--output", saved, "--encoding=utf-8"}, &out, &err), 0);
    QCOMPARE(err, QByteArray("共读取:5个TXT文件\n共:10行\n"));
    QVERIFY(ReadFile(saved).startsWith("\xEF\xBB\xBF"));
    QCOMPARE(run({"--merge=" + folder, "--output=-", "--encoding", "utf-8"}, &out), 0);
    QCOMPARE(out, ReadFile(saved));

    // The kept choice holds without --encoding; --encoding wins over it.
    const QString detected = dir_.filePath(QStringLiteral("auto.txt"));
    QCOMPARE(MergeToFile(folder, detected, TextEncodingChoice::kAuto).status, 0);
    QCOMPARE(run({"--merge", folder, "-o", "-"}, &out), 0);
    QCOMPARE(out, ReadFile(detected));
    QCOMPARE(run({"--merge", folder, "-o", "-", "--encoding=system"}, &out), 0);
    QVERIFY(!out.startsWith("\xEF\xBB\xBF"));

    QCOMPARE(run({"--merge", dir_.filePath("missing"), "--output", saved}, &out, &err), 1);
    QVERIFY(err.startsWith("loomfold: 该目录下不存在txt文件\n"));
    QVERIFY(err.endsWith(": no such folder\n"));
    QVERIFY(ReadFile(saved).startsWith("\xEF\xBB\xBF"));

    // The window needs a display: without one, one line and exit status 1,
    // not Qt's abort.
    const QByteArray no_display =
        "loomfold: cannot connect to a display (DISPLAY/WAYLAND_DISPLAY not set); "
        "to merge without a window, use --merge\n";
    QCOMPARE(run({folder}, &out, &err), 1);
    QCOMPARE(err, no_display);
    QCOMPARE(run({}, &out, &err), 1);
    QCOMPARE(err, no_display);
    QCOMPARE(run({"-platform", "xcb"}, &out, &err), 1);
    QCOMPARE(err, no_display);
    // A display that is named but not there: Qt's xcb platform gives up.
    display = QStringLiteral(":4242");
    QVERIFY2(!QFile::exists(QStringLiteral("/tmp/.X11-unix/X4242")), "an X server runs on :4242");
    QCOMPARE(run({folder}, &out, &err), 1);
    QCOMPARE(err, QByteArray("loomfold: cannot connect to a display (DISPLAY=:4242); "
                             "to merge without a window, use --merge\n"));
    display.clear();

    // The same in Chinese under a Chinese locale for messages.
    messages = QStringLiteral("zh_CN.UTF-8");
    QCOMPARE(run({folder}, &out, &err), 1);
    QCOMPARE(err, QByteArray("loomfold: 无法连接到显示服务器 (DISPLAY/WAYLAND_DISPLAY 未设置)；"
                             "要在无窗口下合并，请用 --merge\n"));
    QCOMPARE(run({"--help"}, &out, &err), 0);
    QVERIFY(out.startsWith("用法：loomfold [--encoding=编码] [文件夹]\n"));
    QCOMPARE(run({"--no-such-option"}, &out, &err), 2);
    QVERIFY(err.startsWith("loomfold: 未知的选项“--no-such-option”\n用法：loomfold"));
    QCOMPARE(run({"--merge", dir_.filePath("missing"), "--output", saved}, &out, &err), 1);
    QVERIFY(err.startsWith("loomfold: 该目录下不存在txt文件\n"));
    QVERIFY(err.endsWith("：文件夹不存在\n"));
    QCOMPARE(run({"--version"}, &out), 0);
    QCOMPARE(out, QByteArray("loomfold ") + loomfold::kVersionText + "\n");
  }

 private:
  QComboBox* List() const { return form_->findChild<QComboBox*>(QStringLiteral("encodingList")); }

  // A click, and the merge or save it starts run to its end.
  void Click(const char* name) {
    QTest::mouseClick(form_->findChild<QPushButton*>(QString::fromLatin1(name)), Qt::LeftButton);
    QVERIFY(loomfold::test::WaitForRunEnd(*form_));
  }

  static QMimeData& Urls(const QStringList& paths) {
    static QMimeData data;
    QList<QUrl> urls;
    for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
    data.clear();
    data.setUrls(urls);
    return data;
  }

  // A drag entering target's middle and, where it is taken, dropped there,
  // as the window system hands them to the window.
  bool Drag(QWidget* target, const QMimeData& data) {
    QWindow* window = form_->windowHandle();
    const QPointF at = target->mapTo(form_.get(), target->rect().center());
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    QDragEnterEvent enter(at.toPoint(), actions, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &enter);
    if (!enter.isAccepted()) {
      QDragLeaveEvent leave;
      QApplication::sendEvent(window, &leave);
      return false;
    }
    QDragMoveEvent move(at.toPoint(), actions, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &move);
    if (!move.isAccepted()) {
      QDragLeaveEvent leave;
      QApplication::sendEvent(window, &leave);
      return false;
    }
    // The editor's drop of text is left out: it would insert the words.
    if (data.hasUrls()) {
      QDropEvent drop(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(window, &drop);
      return drop.isAccepted();
    }
    QDragLeaveEvent leave;
    QApplication::sendEvent(window, &leave);
    return true;
  }

  QTemporaryDir dir_;
  std::unique_ptr<MainWindow> form_;
};

LOOMFOLD_APP_TEST_MAIN(TextEncodingWindowTest)
#include "text_encoding_window_test.moc"
