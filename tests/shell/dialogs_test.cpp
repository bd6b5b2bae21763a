// The folder chooser and the save dialog, answered from a timer as a user
// would answer them.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPointer>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <string>

#include "platform/internal/syscalls.h"
#include "shell/folder_chooser.h"
#include "shell/save_dialog.h"
#include "tests/support/modal_answer.h"

using loomfold::ChooseFolder;
using loomfold::SaveDialog;

namespace {

std::string Native(const QString& path) { return QFile::encodeName(path).toStdString(); }

// HOME as the test was started with, before main gave it a home of its own.
QByteArray g_user_home;

// The path whose examination fails, and with which errno.
std::string g_unreachable;
int g_unreachable_errno = 0;

int UnreachableLstat(const char* path, struct stat* st) {
  if (path == g_unreachable) {
    errno = g_unreachable_errno;
    return -1;
  }
  return loomfold::sys::Defaults().lstat(path, st);
}

// Calls answer with the modal file dialog once it is open.
class Answer : public loomfold::testing::ModalAnswerOnce {
 public:
  explicit Answer(std::function<void(QFileDialog*)> answer)
      : ModalAnswerOnce([answer = std::move(answer)](QWidget* modal) {
          answer(qobject_cast<QFileDialog*>(modal));
        }) {}
};

// Presses the dialog's confirm button with what the dialog holds.
void Confirm(QFileDialog* dialog) { static_cast<QDialog*>(dialog)->accept(); }

// Types text into the dialog's name box and presses Return, as a user does.
void TypeAndConfirm(QFileDialog* dialog, const QString& text) {
  auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  if (!edit) {
    dialog->reject();
    return;
  }
  edit->selectAll();
  edit->setText(text);
  QTest::keyClick(edit, Qt::Key_Return);
}

// The names the dialog lists (and lets the user pick) in its current folder,
// once it has read at least at_least of them.
QStringList Listed(QFileDialog* dialog, int at_least) {
  auto* view = dialog->findChild<QListView*>(QStringLiteral("listView"));
  if (!view) return {};
  const auto names = [view] {
    QStringList result;
    const QModelIndex root = view->rootIndex();
    for (int row = 0; row < view->model()->rowCount(root); ++row) {
      const QModelIndex index = view->model()->index(row, 0, root);
      if (index.flags() & Qt::ItemIsEnabled) result << index.data().toString();
    }
    result.sort();
    return result;
  };
  (void)QTest::qWaitFor([&] { return names().size() >= at_least; });
  QTest::qWait(200);  // anything more would have come by now
  return names();
}

}  // namespace

class DialogsTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    QVERIFY(dir_.isValid());
    QVERIFY(QDir(dir_.path()).mkpath(QStringLiteral("pick")));
    owner_ = new QWidget;
    owner_->show();
  }
  void cleanup() { delete owner_; }

  // Folder chooser -----------------------------------------------------------

  void chooseFolderFirstUse() {
    loomfold::WorkFolder directory;
    QString title, start, owner;
    bool modal = false, directory_mode = false, dirs_only = false, non_native = false;
    Answer answer([&](QFileDialog* d) {
      if (!d) return;
      title = d->windowTitle();
      start = d->directory().absolutePath();
      modal = d->isModal() && d->parentWidget() == owner_;
      directory_mode = d->fileMode() == QFileDialog::Directory;
      dirs_only = d->testOption(QFileDialog::ShowDirsOnly);
      non_native = d->testOption(QFileDialog::DontUseNativeDialog);
      TypeAndConfirm(d, dir_.filePath(QStringLiteral("pick")));
    });
    const std::optional<loomfold::WorkFolder> chosen =
        ChooseFolder(QStringLiteral("选择存储目录"), QString(), directory, owner_);
    QVERIFY(chosen);
    QCOMPARE(QString::fromStdString(chosen->path()), dir_.filePath(QStringLiteral("pick")));
    QCOMPARE(title, QStringLiteral("选择存储目录"));
    QCOMPARE(start, QDir::homePath());
    QVERIFY(modal);
    QVERIFY(directory_mode);
    QVERIFY(dirs_only);
    QVERIFY(non_native);
  }

  void chooseFolderTheRoot() {
    loomfold::WorkFolder directory;
    Answer answer([&](QFileDialog* d) {
      if (!d) return;
      d->setDirectory(QStringLiteral("/"));
      Confirm(d);
    });
    const std::optional<loomfold::WorkFolder> chosen =
        ChooseFolder(QStringLiteral("t"), QString(), directory, owner_);
    QVERIFY(chosen);
    QCOMPARE(chosen->path(), std::string("/"));
  }

  void chooseFolderCancel() {
    loomfold::WorkFolder directory =
        loomfold::WorkFolder::FromUser(Native(dir_.filePath(QStringLiteral("pick"))));
    const loomfold::WorkFolder before = directory;
    Answer answer([&](QFileDialog* d) {
      if (d) d->reject();
    });
    QVERIFY(!ChooseFolder(QStringLiteral("t"), QString(), directory, owner_));
    QCOMPARE(directory.with_slash(), before.with_slash());
  }

  // The stored folder opens, handed over with its trailing "/", and
  // confirming right away gives it back.
  void chooseFolderPreselection() {
    const QString pick = dir_.filePath(QStringLiteral("pick"));
    loomfold::WorkFolder directory = loomfold::WorkFolder::FromUser(Native(pick));
    QString start;
    Answer answer([&](QFileDialog* d) {
      if (!d) return;
      start = d->directory().absolutePath();
      Confirm(d);
    });
    const std::optional<loomfold::WorkFolder> chosen =
        ChooseFolder(QStringLiteral("t"), QString(), directory, owner_);
    QVERIFY(chosen);
    QCOMPARE(start, pick);
    QCOMPARE(QString::fromStdString(chosen->path()), pick);
  }

  // A stored folder that has gone is not selected: the dialog opens at home,
  // and a cancel gives nothing.
  void chooseFolderDeletedFolder() {
    const QString gone = dir_.filePath(QStringLiteral("gone"));
    QVERIFY(QDir().mkpath(gone));
    const loomfold::WorkFolder directory = loomfold::WorkFolder::FromUser(Native(gone));
    QVERIFY(QDir(gone).removeRecursively());
    QString start = QStringLiteral("(dialog not shown)");
    Answer answer([&](QFileDialog* d) {
      if (!d) return;
      start = d->directory().absolutePath();
      d->reject();
    });
    QVERIFY(!ChooseFolder(QStringLiteral("t"), QString(), directory, owner_));
    QCOMPARE(start, QDir::homePath());
  }

  // A stored folder on a path that cannot be reached (no medium, a stale or
  // lost network mount) is not selected either, so that the dialog never
  // waits on it.
  void chooseFolderUnreachableFolder_data() {
    QTest::addColumn<int>("errnum");
    for (int errnum : {ENOMEDIUM, ESTALE, EHOSTDOWN, EHOSTUNREACH, ENOTCONN, ENODEV, ENXIO})
      QTest::newRow(std::strerror(errnum)) << errnum;
  }
  void chooseFolderUnreachableFolder() {
    QFETCH(int, errnum);
    const loomfold::WorkFolder directory =
        loomfold::WorkFolder::FromUser(Native(dir_.filePath(QStringLiteral("pick"))));
    g_unreachable = directory.with_slash();
    g_unreachable_errno = errnum;
    loomfold::sys::Syscalls table = loomfold::sys::Defaults();
    table.lstat = UnreachableLstat;
    const loomfold::sys::ScopedSyscallOverride unreachable(table);
    QString start = QStringLiteral("(dialog not shown)");
    Answer answer([&](QFileDialog* d) {
      if (!d) return;
      start = d->directory().absolutePath();
      d->reject();
    });
    QVERIFY(!ChooseFolder(QStringLiteral("t"), QString(), directory, owner_));
    QCOMPARE(start, QDir::homePath());
  }

  void chooseFolderOnlyExistingFolders() {
    QFile file(dir_.filePath(QStringLiteral("plain.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    loomfold::WorkFolder directory;
    bool stayed_open = false;
    Answer answer([&](QFileDialog* d) {
      if (!d) return;
      // Qt may say so in a message box; it is closed as a user would.
      auto* closer = new QTimer(d);
      QObject::connect(closer, &QTimer::timeout, [d] {
        if (QWidget* box = QApplication::activeModalWidget(); box && box != d) box->close();
      });
      closer->start(50);
      TypeAndConfirm(d, dir_.filePath(QStringLiteral("nope")));
      QTest::qWait(300);
      TypeAndConfirm(d, file.fileName());
      QTest::qWait(300);
      stayed_open = d->isVisible();
      d->setDirectory(dir_.filePath(QStringLiteral("pick")));
      TypeAndConfirm(d, QString());
    });
    const std::optional<loomfold::WorkFolder> chosen =
        ChooseFolder(QStringLiteral("t"), QString(), directory, owner_);
    QVERIFY(chosen);
    QVERIFY(stayed_open);
    QCOMPARE(QString::fromStdString(chosen->path()), dir_.filePath(QStringLiteral("pick")));
  }

  void chooseFolderLongPath() {
    QString deep = dir_.path();
    while (deep.size() < 600) deep += QStringLiteral("/") + QString(60, QLatin1Char('d'));
    QVERIFY(QDir().mkpath(deep));
    loomfold::WorkFolder directory;
    Answer answer([&](QFileDialog* d) {
      if (d) TypeAndConfirm(d, deep);
    });
    const std::optional<loomfold::WorkFolder> chosen =
        ChooseFolder(QStringLiteral("t"), QString(), directory, owner_);
    QVERIFY(chosen);
    QCOMPARE(QString::fromStdString(chosen->path()), deep);
  }

  // A given root keeps the dialog inside it; a root that does not exist
  // means the whole file system.
  void chooseFolderRoot() {
    loomfold::WorkFolder directory;
    QString start, after_leaving;
    Answer answer([&](QFileDialog* d) {
      if (!d) return;
      start = d->directory().absolutePath();
      TypeAndConfirm(d, QStringLiteral("/"));
      QTest::qWait(100);
      after_leaving = d->directory().absolutePath();
      TypeAndConfirm(d, dir_.filePath(QStringLiteral("pick")));
    });
    const std::optional<loomfold::WorkFolder> chosen =
        ChooseFolder(QStringLiteral("t"), dir_.path(), directory, owner_);
    QVERIFY(chosen);
    QCOMPARE(start, dir_.path());
    QCOMPARE(after_leaving, dir_.path());
    QCOMPARE(QString::fromStdString(chosen->path()), dir_.filePath(QStringLiteral("pick")));

    Answer second([&](QFileDialog* d) {
      if (!d) return;
      start = d->directory().absolutePath();
      d->setDirectory(QStringLiteral("/"));
      Confirm(d);
    });
    const std::optional<loomfold::WorkFolder> whole =
        ChooseFolder(QStringLiteral("t"), dir_.filePath(QStringLiteral("none")), directory, owner_);
    QVERIFY(whole);
    QCOMPARE(start, QDir::homePath());
    QCOMPARE(whole->path(), std::string("/"));
  }

  // Save dialog --------------------------------------------------------------

  void saveDialogSettingsAndFilter() {
    QVERIFY(QDir(dir_.path()).mkpath(QStringLiteral("filter/sub")));
    QDir folder(dir_.filePath(QStringLiteral("filter")));
    for (const char* name : {"a.txt", "B.TxT", "D.TXT", "c.md", "e.txt.bak"}) {
      QFile file(folder.filePath(QString::fromLatin1(name)));
      QVERIFY(file.open(QIODevice::WriteOnly));
    }
    SaveDialog save;
    save.set_file_name(Native(folder.filePath(QStringLiteral("a.txt"))));
    QStringList listed;
    QString title, type, suffix;
    QStringList filters;
    bool saving = false, no_question = false, non_native = false, modal = false;
    QFileDialog reference;
    reference.setOption(QFileDialog::DontUseNativeDialog);
    reference.setAcceptMode(QFileDialog::AcceptSave);
    Answer answer([&](QFileDialog* d) {
      if (!d) return;
      listed = Listed(d, 4);
      title = d->windowTitle();
      auto* combo = d->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
      type = combo ? combo->currentText() : QString();
      suffix = d->defaultSuffix();
      filters = d->nameFilters();
      saving = d->acceptMode() == QFileDialog::AcceptSave;
      no_question = d->testOption(QFileDialog::DontConfirmOverwrite);
      non_native = d->testOption(QFileDialog::DontUseNativeDialog);
      modal = d->isModal() && d->parentWidget() == owner_;
      d->reject();
    });
    QVERIFY(!save.Execute(owner_));
    QCOMPARE(listed, (QStringList{"B.TxT", "D.TXT", "a.txt", "sub"}));
    QCOMPARE(title, reference.windowTitle());
    QCOMPARE(type, QStringLiteral("TXT"));
    QCOMPARE(filters, QStringList{QStringLiteral("TXT (*.TXT)")});
    QCOMPARE(suffix, QStringLiteral("txt"));
    QVERIFY(saving);
    QVERIFY(no_question);
    QVERIFY(non_native);
    QVERIFY(modal);
  }

  void saveDialogSecondStartsWithFirstPath() {
    SaveDialog save;
    const QString first = dir_.filePath(QStringLiteral("first.txt"));
    Answer answer([&](QFileDialog* d) {
      if (d) TypeAndConfirm(d, dir_.filePath(QStringLiteral("first")));
    });
    QVERIFY(save.Execute(owner_));
    QCOMPARE(QString::fromStdString(save.file_name()), first);  // the default suffix added

    QString name_box, selected;
    Answer second([&](QFileDialog* d) {
      if (!d) return;
      auto* edit = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      name_box = edit ? edit->text() : QString();
      selected = d->selectedFiles().value(0);
      Confirm(d);
    });
    QVERIFY(save.Execute(owner_));
    QCOMPARE(name_box, QStringLiteral("first.txt"));
    QCOMPARE(selected, first);
    QCOMPARE(QString::fromStdString(save.file_name()), first);
  }

  void saveDialogCancelKeepsFileName() {
    SaveDialog save;
    save.set_file_name(Native(dir_.filePath(QStringLiteral("kept.txt"))));
    const std::string before = save.file_name();
    Answer answer([&](QFileDialog* d) {
      if (d) d->reject();
    });
    QVERIFY(!save.Execute(owner_));
    QCOMPARE(save.file_name(), before);
  }

  // A name in a folder that does not exist is taken (the save then reports
  // it), and the next dialog offers that same path again.
  void saveDialogNameInAMissingFolder() {
    SaveDialog save;
    // Qt's own start folder is the last one confirmed: make it one that exists.
    Answer before([&](QFileDialog* d) {
      if (d) TypeAndConfirm(d, dir_.filePath(QStringLiteral("pick/before.txt")));
    });
    QVERIFY(save.Execute(owner_));
    const QString wanted = dir_.filePath(QStringLiteral("missing/deeper/x.txt"));
    Answer answer([&](QFileDialog* d) {
      if (d) TypeAndConfirm(d, wanted);
    });
    QVERIFY(save.Execute(owner_));
    QCOMPARE(QString::fromStdString(save.file_name()), wanted);

    QString selected;
    Answer second([&](QFileDialog* d) {
      if (!d) return;
      selected = d->selectedFiles().value(0);
      Confirm(d);
    });
    QVERIFY(save.Execute(owner_));
    QCOMPARE(selected, wanted);
    QCOMPARE(QString::fromStdString(save.file_name()), wanted);
  }

  // Choosing an existing file asks nothing.
  void saveDialogNoOverwriteQuestion() {
    const QString existing = dir_.filePath(QStringLiteral("there.txt"));
    QFile file(existing);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    SaveDialog save;
    bool closed_at_once = false;
    Answer answer([&](QFileDialog* d) {
      if (!d) return;
      TypeAndConfirm(d, existing);
      closed_at_once = !d->isVisible() && QApplication::activeModalWidget() == nullptr;
    });
    QVERIFY(save.Execute(owner_));
    QVERIFY(closed_at_once);
    QCOMPARE(QString::fromStdString(save.file_name()), existing);
  }

  // What the dialogs remember lands in the test's own home.
  void settingsStayOutOfTheUsersHome() {
    QVERIFY(!g_user_home.isEmpty());
    const QString user_home = QFile::decodeName(g_user_home);
    QVERIFY(QDir::homePath() != user_home);
    const QSettings settings(QSettings::UserScope, QStringLiteral("QtProject"));
    QVERIFY2(!settings.fileName().startsWith(user_home + QLatin1Char('/')),
             qPrintable(settings.fileName()));
  }

 private:
  QTemporaryDir dir_;
  QPointer<QWidget> owner_;
};

// Qt's file dialogs keep their history and shortcuts in the user's settings:
// here they go to a home of the test's own, never to the user's.
int main(int argc, char** argv) {
  g_user_home = qgetenv("HOME");
  QTemporaryDir home(QDir::tempPath() + QStringLiteral("/loomfold-home-XXXXXX"));
  if (!home.isValid()) return 1;
  qputenv("HOME", QFile::encodeName(home.path()));
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral(".config"))));
  qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral(".local/share"))));
  qputenv("XDG_CACHE_HOME", QFile::encodeName(home.filePath(QStringLiteral(".cache"))));
  QStandardPaths::setTestModeEnabled(true);
  QApplication app(argc, argv);
  app.setAttribute(Qt::AA_Use96Dpi, true);
  DialogsTest test;
  QTEST_SET_MAIN_SOURCE_PATH
  return QTest::qExec(&test, argc, argv);
}

#include "dialogs_test.moc"
