// The batch mode (RunMergeToFile) against its own output: an output that is
// one of its inputs, an output in the merged folder, files that change while
// the output is written, and the reasons it gives for a failure.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTest>
#include <new>
#include <string>

#include "app/batch_mode.h"
#include "platform/codepage.h"
#include "platform/internal/syscalls.h"
#include "platform/text_encoding.h"
#include "tests/app/batch_run.h"
#include "tests/support/file_helpers.h"

using loomfold::testing::Names;
using loomfold::testing::ReadBytes;
using loomfold::testing::TempDir;

namespace {

using loomfold::test::BatchRun;

// Runs the batch mode in this process under UTF-8.
BatchRun Merge(const std::string& folder, const std::string& output, int output_fd = 1) {
  return loomfold::test::RunBatch(
      folder, output, loomfold::ConverterForChoice(loomfold::TextEncodingChoice::kUtf8), output_fd);
}

// The merge of a.txt and z.txt as the batch mode writes it under UTF-8.
const std::string kA = "a1\na2\n";
const std::string kZ = "z1\n";
const std::string kMergedAZ = "\xEF\xBB\xBF" "a1\r\na2\r\n\r\nz1\r\n\r\n";
const std::string kMergedA = "\xEF\xBB\xBF" "a1\r\na2\r\n\r\n";

// A folder "in" with a.txt and z.txt beside other files of the test.
struct Fixture {
  TempDir dir;
  std::string in = dir.MakeFolder("in");
  Fixture() {
    dir.Write("in/a.txt", kA);
    dir.Write("in/z.txt", kZ);
  }
};

}  // namespace

class BatchModeTest : public QObject {
  Q_OBJECT

 private slots:
  // The batch mode's own messages in English, whatever the machine's locale.
  void initTestCase() { qputenv("LC_ALL", "C.UTF-8"); }

  // An output that is one of the inputs by another name is refused before
  // anything is written: exit 1, a line that names both, every file as it was.
  void anOutputThatIsAnInputIsRefused_data() {
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("link");  // "hard" or "symbolic", from output to in/z.txt
    QTest::newRow("a hard link outside the folder") << "z-link.txt" << "hard";
    QTest::newRow("a hard link in the folder") << "in/all.txt" << "hard";
    QTest::newRow("a symbolic link outside the folder") << "z-link.txt" << "symbolic";
    QTest::newRow("a symbolic link in the folder") << "in/all.txt" << "symbolic";
  }
  void anOutputThatIsAnInputIsRefused() {
    QFETCH(QString, output);
    QFETCH(QString, link);
    Fixture f;
    const std::string out = f.dir / output.toStdString();
    const std::string z = f.dir / "in/z.txt";
    QCOMPARE(link == "hard" ? ::link(z.c_str(), out.c_str()) : ::symlink(z.c_str(), out.c_str()), 0);
    const auto before = Names(f.in);
    const BatchRun run = Merge(f.in, out);
    QCOMPARE(run.status, 1);
    QCOMPARE(run.messages, "loomfold: " + out + ": the output is one of the files to merge (" + z + ")\n");
    QCOMPARE(ReadBytes(z), kZ);
    QCOMPARE(ReadBytes(f.dir / "in/a.txt"), kA);
    QVERIFY(Names(f.in) == before);
  }

  // An output in the merged folder is left out of the merge, whether it is
  // there already, under one of the inputs' names, or comes with this run;
  // a second run gives the same bytes.
  void anOutputInTheFolderIsLeftOut() {
    Fixture f;
    const std::string all = f.dir / "in/all.txt";
    BatchRun run = Merge(f.in, all);
    QCOMPARE(run.status, 0);
    QCOMPARE(ReadBytes(all), kMergedAZ);
    run = Merge(f.in, all);
    QCOMPARE(run.status, 0);
    QCOMPARE(ReadBytes(all), kMergedAZ);
    QCOMPARE(run.messages, std::string("共读取:2个TXT文件\n共:5行\n"));
    // The same folder by another spelling.
    run = Merge(f.in, f.dir / "in/./../in/all.txt");
    QCOMPARE(run.status, 0);
    QCOMPARE(ReadBytes(all), kMergedAZ);

    // Under an input's own name: that input is the output, not read.
    Fixture g;
    run = Merge(g.in, g.dir / "in/z.txt");
    QCOMPARE(run.status, 0);
    QCOMPARE(ReadBytes(g.dir / "in/z.txt"), kMergedA);
  }

  // Standard output that is a file in the folder (a shell's "> in/all.txt")
  // is left out too.
  void standardOutputInTheFolderIsLeftOut() {
    Fixture f;
    const std::string all = f.dir / "in/all.txt";
    for (int pass = 0; pass < 2; ++pass) {
      const int fd = ::open(all.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      QVERIFY(fd >= 0);
      const BatchRun run = Merge(f.in, "-", fd);
      ::close(fd);
      QCOMPARE(run.status, 0);
      QCOMPARE(ReadBytes(all), kMergedAZ);
    }
  }

  // An output with a second name outside the folder is rewritten in place;
  // a file that changes once the output starts to change does not reach it:
  // the folder is read once, before the output is touched.
  void theFolderIsReadOnceForAnOutputRewrittenInPlace() {
    Fixture f;
    const std::string out = f.dir / "out.txt";
    f.dir.Write("out.txt", std::string(100000, 'o'));
    QCOMPARE(::link(out.c_str(), (f.dir / "out-link.txt").c_str()), 0);
    static std::string a_path;
    a_path = f.dir / "in/a.txt";
    loomfold::sys::Syscalls table = loomfold::sys::Defaults();
    // The gate: the output's room is reserved just before its rewrite.
    table.fallocate = [](int fd, int mode, off_t offset, off_t length) {
      if (mode == FALLOC_FL_KEEP_SIZE) [[maybe_unused]] const int cut = ::truncate(a_path.c_str(), 3);
      return loomfold::sys::Defaults().fallocate(fd, mode, offset, length);
    };
    BatchRun run;
    {
      const loomfold::sys::ScopedSyscallOverride seam(table);
      run = Merge(f.in, out);
    }
    QCOMPARE(run.status, 0);
    QCOMPARE(ReadBytes(out), kMergedAZ);
    QCOMPARE(ReadBytes(f.dir / "out-link.txt"), kMergedAZ);
    QCOMPARE(ReadBytes(a_path), std::string("a1\n"));  // the gate did cut it
    QCOMPARE(run.messages, std::string("共读取:2个TXT文件\n共:5行\n"));
  }

  // A failure names its reason: the system's text for a write error, and
  // "Out of memory" where the merge ran out of it outside any one file.
  void aFailureNamesItsReason() {
    Fixture f;
    const std::string out = f.dir / "out.txt";
    loomfold::sys::Syscalls table = loomfold::sys::Defaults();
    table.write = [](int, const void*, size_t) -> ssize_t {
      errno = ENOSPC;
      return -1;
    };
    BatchRun run;
    {
      const loomfold::sys::ScopedSyscallOverride seam(table);
      run = Merge(f.in, out);
    }
    QCOMPARE(run.status, 1);
    QCOMPARE(run.messages, "loomfold: " + out + ": Stream write error: No space left on device\n");

    // The mark goes out first; the text's first piece finds no memory.
    static int writes;
    writes = 0;
    table.write = [](int fd, const void* buffer, size_t size) -> ssize_t {
      if (++writes > 1) throw std::bad_alloc();
      return loomfold::sys::Defaults().write(fd, buffer, size);
    };
    {
      const loomfold::sys::ScopedSyscallOverride seam(table);
      run = Merge(f.in, out);
    }
    QCOMPARE(run.status, 1);
    QCOMPARE(run.messages, std::string("loomfold: 该目录下不存在txt文件\nloomfold: Out of memory\n"));
    QVERIFY(Names(f.dir.path()) == std::vector<std::string>{"in"});
  }
};

QTEST_APPLESS_MAIN(BatchModeTest)
#include "batch_mode_test.moc"
