#include "app/main_window.h"

#include "app/branding.h"
#include "app/busy_run.h"
#include "app/document_merge.h"
#include "app/error_box.h"
#include "app/folder_drop.h"
#include "app/merged_view.h"
#include "app/text_encoding_captions.h"
#include "app/text_encoding_setting.h"
#include "app/version.h"
#include "app/view_find.h"
#include "app/web_links.h"
#include "merge/folder_merge.h"
#include "platform/codepage.h"
#include "platform/errors.h"
#include "platform/folder_exists.h"
#include "platform/text_encoding.h"
#include "platform/thread_budget.h"
#include "shell/folder_chooser.h"
#include "shell/save_command.h"
#include "skin/skin_engine.h"
#include "skin/window_policy.h"
#include "ui_main_window.h"
#include "widgets/anchor_layout.h"
#include "widgets/button_tabs_style.h"
#include "widgets/eliding_combo_box.h"
#include "widgets/command_keys.h"
#include "widgets/editor_lines.h"
#include "widgets/find_bar.h"
#include "widgets/plain_editing.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QInputDialog>
#include <QShortcut>
#include <QTabBar>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <system_error>

namespace loomfold {

namespace {

constexpr int kStatusBarHeight = 19;

// A choice of 文本编码 that cannot be kept, told in the list's tooltip:
// the settings file and the reason follow.
const QString kChoiceNotReadText = QStringLiteral("无法读取保存的文本编码选择：%1：%2");
const QString kChoiceNotKeptText = QStringLiteral("文本编码的选择无法保存：%1：%2");
// The client area above the status bar, where the layout's positions hold.
constexpr QSize kControlArea{MainWindow::kClientSize.width(),
                             MainWindow::kClientSize.height() - kStatusBarHeight};

QString FromUtf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent), ui_(std::make_unique<Ui::MainWindow>()), centring_(*this) {
  ui_->setupUi(this);
  setFont(WindowFont());
  // Before the skin comes, which keeps the tabs' own style to give back.
  DrawTabsAsButtons(*ui_->pages->tabBar());
  skin_ = new skin::SkinEngine(this);

  ui_->statusBar->setFixedHeight(kStatusBarHeight);
  ui_->versionEdit->setText(QString::fromLatin1(kVersionText));
  ConfigurePlainEditor(*ui_->mergedView, font());
  view_ = std::make_unique<MergedView>(*ui_->mergedView, *this, *ui_->statusBar);

  // Labels size themselves to their text, from their stored corner.
  for (QLabel* label : {static_cast<QLabel*>(ui_->queryLink), static_cast<QLabel*>(ui_->shareLink),
                        ui_->encodingLabel, ui_->orderLabel}) {
    label->resize(label->size().expandedTo(label->sizeHint()));
  }
  auto* anchors = new AnchorLayout(ui_->ClientArea, kControlArea);
  using Follow = AnchorLayout::Follow;
  anchors->AddAnchored(ui_->pages, Follow::kWider | Follow::kTaller);
  anchors->AddAnchored(ui_->viewGroup, Follow::kWider | Follow::kTaller);
  anchors->AddAnchored(ui_->mergedView, Follow::kWider | Follow::kTaller);
  anchors->AddAnchored(ui_->commandGroup, Follow::kRight | Follow::kTaller);
  anchors->AddAnchored(ui_->exitButton, Follow::kRight | Follow::kBottom);
  anchors->AddAnchored(ui_->upgradeButton, Follow::kRight | Follow::kBottom);
  anchors->AddAnchored(ui_->queryLink, Follow::kBottom);
  anchors->AddAnchored(ui_->shareLink, Follow::kBottom);
  find_bar_ = new FindBar(FindBarCaptions(), ui_->viewGroup);
  anchors->AddFoot(ui_->mergedView, find_bar_);

  // Fixed border, but maximizable.
  skin::SetWindowPolicy(*this, {kClientSize, /*maximizable=*/true});
  ConnectCommands();
  ConnectKeys();
  SetUpTextEncodingList();
  SetUpMergeChoices();
  // A folder dropped while a command runs does not change the folder under it.
  new FolderDrop(*this, *ui_->mergedView->viewport(), [this](const WorkFolder& folder) {
    if (!BusyRun::Active()) UseWorkFolder(folder);
  });
  // The user never sees the caption without the version.
  setWindowTitle(windowTitle() + QString::fromLatin1(kVersionText));
  PrepareAnsiConverter();
}

// Every merge and every save converts with the ANSI code page, whose
// converter takes some milliseconds to open and to build its tables, once
// in the process. It is made ready on a thread of its own from the thread
// budget while the window comes up, so that the first command does not wait
// for it; a command that comes sooner waits for the same one. Without a thread to spare, or if it
// fails here, the first command makes it as before.
void MainWindow::PrepareAnsiConverter() {
  try {
    converter_ready_ = ThreadBudget::Program().StartLong([]() noexcept {
      try {
        (void)CodePageConverter::Ansi();
      } catch (...) {
      }
    });
  } catch (const std::system_error&) {
  }
}

MainWindow::~MainWindow() {
  // A run still going is stopped and its worker waited for, before the view
  // it fills goes.
  run_.reset();
}

template <void (MainWindow::*Command)()>
void MainWindow::Guarded() {
  // No command starts while another runs, not even by a way round the input
  // block such as an accessibility client's press.
  if (BusyRun::Active()) return;
  RunGuarded(this, [this] { (this->*Command)(); });
}

void MainWindow::ConnectCommands() {
  connect(ui_->mergeButton, &QPushButton::clicked, this, &MainWindow::Guarded<&MainWindow::MergeFolder>);
  connect(ui_->exitButton, &QPushButton::clicked, this, &MainWindow::Guarded<&MainWindow::Exit>);
  connect(ui_->upgradeButton, &QPushButton::clicked, this,
          &MainWindow::Guarded<&MainWindow::OpenUpgradePage>);
  connect(ui_->chooseFolderButton, &QPushButton::clicked, this,
          &MainWindow::Guarded<&MainWindow::ChooseWorkFolder>);
  connect(ui_->saveButton, &QPushButton::clicked, this, &MainWindow::Guarded<&MainWindow::SaveMergedText>);
  connect(ui_->textToolsButton, &QPushButton::clicked, this,
          &MainWindow::Guarded<&MainWindow::OpenTextTools>);
  connect(ui_->queryLink, &LinkLabel::clicked, this, &MainWindow::Guarded<&MainWindow::OpenQueryPage>);
  connect(ui_->shareLink, &LinkLabel::clicked, this, &MainWindow::Guarded<&MainWindow::OpenSharePage>);
}

void MainWindow::ConnectKeys() {
  BindButtonKey(*ui_->chooseFolderButton, QKeySequence(Qt::CTRL | Qt::Key_O), *this);
  BindButtonKey(*ui_->saveButton, QKeySequence(Qt::CTRL | Qt::Key_S), *this);
  // A merge reads the folder again, as a reload does.
  BindButtonKey(*ui_->mergeButton, QKeySequence(Qt::Key_F5), *this);
  for (QPushButton* button : findChildren<QPushButton*>()) ClickOnEnter(*button);
  const auto bind = [this](const QKeySequence& key, void (MainWindow::*command)()) {
    auto* shortcut = new QShortcut(key, this);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, command);
  };
  bind(QKeySequence(Qt::CTRL | Qt::Key_F), &MainWindow::Guarded<&MainWindow::OpenFindBar>);
  bind(QKeySequence(Qt::Key_F3), &MainWindow::Guarded<&MainWindow::FindNext>);
  bind(QKeySequence(Qt::SHIFT | Qt::Key_F3), &MainWindow::Guarded<&MainWindow::FindPrevious>);
  bind(QKeySequence(Qt::CTRL | Qt::Key_G), &MainWindow::Guarded<&MainWindow::AskLineToGoTo>);
  connect(find_bar_, &FindBar::findRequested, this, [this](bool forward) {
    if (forward) {
      Guarded<&MainWindow::FindNext>();
    } else {
      Guarded<&MainWindow::FindPrevious>();
    }
  });
  connect(find_bar_, &FindBar::closed, this, [this] { ui_->mergedView->setFocus(Qt::OtherFocusReason); });
}

void MainWindow::OpenFindBar() { find_bar_->Open(SelectionAsNeedle(*ui_->mergedView)); }

void MainWindow::FindNext() { Find(/*forward=*/true); }
void MainWindow::FindPrevious() { Find(/*forward=*/false); }

// With nothing to look for, the bar opens for it.
void MainWindow::Find(bool forward) {
  if (find_bar_->Needle().isEmpty()) {
    OpenFindBar();
    return;
  }
  if (find_bar_->isHidden()) find_bar_->show();
  run_.reset();
  std::unique_ptr<BusyRun> run =
      StartViewFind(*this, *ui_->statusBar, *view_, *ui_->mergedView, *find_bar_, forward);
  if (run) KeepRun(std::move(run));
}

// 1 to the view's line count; the box refuses any other number.
void MainWindow::AskLineToGoTo() {
  QsciScintilla& editor = *ui_->mergedView;
  const long lines = UserLineCount(editor);
  const long current =
      editor.SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION,
                         static_cast<unsigned long>(editor.SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS)));
  QInputDialog box(this);
  box.setObjectName(QStringLiteral("GoToLineBox"));
  box.setWindowTitle(QStringLiteral("转到行"));
  box.setInputMode(QInputDialog::IntInput);
  const int last = static_cast<int>(std::min<long>(lines, INT_MAX));
  box.setLabelText(QStringLiteral("行号（1 - %1）：").arg(last));
  box.setIntRange(1, last);
  box.setIntValue(static_cast<int>(std::min<long>(current + 1, last)));
  box.setOkButtonText(QStringLiteral("确定"));
  box.setCancelButtonText(QStringLiteral("取消"));
  const bool confirmed = box.exec() == QDialog::Accepted;
  editor.setFocus(Qt::OtherFocusReason);
  if (confirmed) GoToLine(editor, box.intValue());
}

BusyRun* MainWindow::CurrentRun() const { return run_.get(); }

void MainWindow::KeepRun(std::unique_ptr<BusyRun> run) {
  BusyRun* const kept = run.get();
  // Dropped from the event loop, not from inside its own signal; a run
  // started meanwhile stays.
  connect(kept, &BusyRun::ended, this, [this, kept] {
    QTimer::singleShot(0, this, [this, kept] {
      if (run_.get() == kept) run_.reset();
    });
  });
  run_ = std::move(run);
}

// The merge runs on a worker into a document of its own; the view is empty
// from the start and shows the run's document at its end. The merge catches
// its own failures; the status texts are written only after a success.
void MainWindow::MergeFolder() {
  run_.reset();  // one that has ended, not yet dropped
  auto run = std::make_unique<BusyRun>(*this, *ui_->statusBar, QStringLiteral("合并进度"),
                                       BusyRun::Unit::kFiles, BusyRun::OnClose::kCancel);
  auto merge = std::make_shared<DocumentMerge>(*ui_->mergedView, *run, view_->BeginRun());
  try {
    run->Start(
        [sink = DocumentMerge::SinkForRun(merge), folder = session_.work_folder.with_slash(),
         converter = &TextConverter(), options = session_.merge] {
          (void)RunFolderMerge(folder, *sink, *converter, options);
        },
        [this, merge](std::exception_ptr) { return view_->EndRun(*merge); });
  } catch (...) {
    // No thread for the run: the view is left empty and editable, and the
    // error box says why.
    (void)view_->EndRun(*merge);
    throw;
  }
  KeepRun(std::move(run));
}

void MainWindow::Exit() { close(); }

void MainWindow::OpenUpgradePage() { OpenWebLink(WebLink::kUpgrade, ui_->versionEdit->text()); }

void MainWindow::ChooseWorkFolder() {
  // A folder that has gone is forgotten before the dialog opens, also when
  // the user then cancels.
  if (!FolderExists(session_.work_folder.with_slash())) session_.work_folder = WorkFolder();
  if (const std::optional<WorkFolder> chosen =
          ChooseFolder(QStringLiteral("选择存储目录"), QString(), session_.work_folder, this)) {
    UseWorkFolder(*chosen);
  }
}

void MainWindow::UseWorkFolder(const WorkFolder& folder) {
  session_.work_folder = folder;
  // "&" would otherwise turn into a shortcut underline in the title.
  QString title = FromUtf8(DisplayPath(session_.work_folder.with_slash()));
  title.replace(u'&', QStringLiteral("&&"));
  ui_->viewGroup->setTitle(title);
}

// The list offers the four choices, each caption naming the code page in
// force; it starts with the kept one.
void MainWindow::SetUpTextEncodingList() {
  QComboBox& list = *ui_->encodingList;
  const unsigned system = AnsiCodePage();
  for (const TextEncodingChoice choice : TextEncodingChoices()) {
    list.addItem(FromUtf8(TextEncodingCaption(choice, system)), static_cast<int>(choice));
    // The closed list shows a caption that fits the column; the open list
    // and the tooltip the whole one.
    list.setItemData(list.count() - 1, FromUtf8(TextEncodingShortCaption(choice, system)),
                     ElidingComboBox::kClosedTextRole);
  }
  // The captions are wider than the column: the open list shows them whole.
  list.view()->setMinimumWidth(list.view()->sizeHintForColumn(0) + 8);
  SettingsProblem problem;
  SetTextEncoding(KeptTextEncodingChoice(&problem), /*keep=*/false);
  if (!problem.reason.isEmpty()) {
    settings_problem_ = kChoiceNotReadText.arg(problem.path, problem.reason);
    ShowTextEncodingToolTip();
  }
  connect(&list, &QComboBox::activated, this, &MainWindow::TextEncodingPicked);
}

void MainWindow::TextEncodingPicked(int index) {
  const QVariant picked = ui_->encodingList->itemData(index);
  if (!picked.isValid()) return;
  SetTextEncoding(static_cast<TextEncodingChoice>(picked.toInt()), /*keep=*/true);
}

void MainWindow::SetTextEncoding(TextEncodingChoice choice, bool keep) {
  session_.text_encoding = choice;
  QComboBox& list = *ui_->encodingList;
  const int index = list.findData(static_cast<int>(choice));
  if (index >= 0) list.setCurrentIndex(index);
  if (keep) {
    SettingsProblem problem;
    settings_problem_ = KeepTextEncodingChoice(choice, &problem)
                            ? QString()
                            : kChoiceNotKeptText.arg(problem.path, problem.reason);
  }
  ShowTextEncodingToolTip();
}

void MainWindow::ShowTextEncodingToolTip() {
  QComboBox& list = *ui_->encodingList;
  list.setToolTip(settings_problem_.isEmpty() ? list.currentText()
                                              : list.currentText() + u'\n' + settings_problem_);
}

// 排序 offers the two orders, by name first; the two boxes are off unless
// kept on. Each change holds from the next merge and is kept.
void MainWindow::SetUpMergeChoices() {
  QComboBox& list = *ui_->orderList;
  list.addItem(QStringLiteral("名称"), static_cast<int>(NameOrder::kName));
  list.addItem(QStringLiteral("自然顺序"), static_cast<int>(NameOrder::kNatural));
  list.setItemData(0, QStringLiteral("按名称排序，与文件系统相同"), Qt::ToolTipRole);
  list.setItemData(1, QStringLiteral("自然顺序：数字按数值比较（第2章在第10章之前）"),
                   Qt::ToolTipRole);
  ui_->subfoldersBox->setToolTip(
      QStringLiteral("先合并本文件夹的文件，再依次合并各子文件夹的文件（不进入指向文件夹的链接）"));
  ui_->fileNamesBox->setToolTip(QStringLiteral("在每个文件的文本前插入一行“==> 文件名 <==”"));
  SetMergeOptions(KeptMergeOptions(), /*keep=*/false);
  connect(&list, &QComboBox::activated, this, &MainWindow::MergeChoiceMade);
  connect(ui_->subfoldersBox, &QCheckBox::clicked, this, &MainWindow::MergeChoiceMade);
  connect(ui_->fileNamesBox, &QCheckBox::clicked, this, &MainWindow::MergeChoiceMade);
}

void MainWindow::MergeChoiceMade() {
  const QVariant order = ui_->orderList->currentData();
  SetMergeOptions(
      {.order = order.isValid() ? static_cast<NameOrder>(order.toInt()) : NameOrder::kName,
       .subfolders = ui_->subfoldersBox->isChecked(),
       .file_names = ui_->fileNamesBox->isChecked()},
      /*keep=*/true);
}

void MainWindow::SetMergeOptions(const MergeOptions& options, bool keep) {
  session_.merge = options;
  QComboBox& list = *ui_->orderList;
  const int index = list.findData(static_cast<int>(options.order));
  if (index >= 0) list.setCurrentIndex(index);
  list.setToolTip(list.itemData(list.currentIndex(), Qt::ToolTipRole).toString());
  ui_->subfoldersBox->setChecked(options.subfolders);
  ui_->fileNamesBox->setChecked(options.file_names);
  if (keep) KeepMergeOptions(options);
}

const CodePageConverter& MainWindow::TextConverter() const {
  return ConverterForChoice(session_.text_encoding);
}

// The save encodes and writes on a worker, straight from the editor's own
// buffer: the window keeps painting, but nothing may edit the text until the
// save has ended. A stopped save leaves the old file as it was and shows
// nothing; a failed one shows its error.
void MainWindow::SaveMergedText() {
  if (!save_dialog_.Execute(this)) return;
  run_.reset();
  auto run = std::make_unique<BusyRun>(*this, *ui_->statusBar, QStringLiteral("保存进度"),
                                       BusyRun::Unit::kBytes, BusyRun::OnClose::kFinish);
  auto read_only = std::make_shared<MergedView::ReadOnlyScope>(*view_);
  BusyRun* const progress = run.get();
  run->Start(
      [progress, path = save_dialog_.file_name(), text = view_->TextView(),
       converter = &TextConverter()] {
        SaveToFile(path, text, *converter,
                   [progress](std::uint64_t done, std::uint64_t total) {
                     progress->Progress(done, total);
                     progress->ThrowIfCancelled();
                   });
      },
      [this, read_only](std::exception_ptr failure) mutable -> QWidget* {
        read_only.reset();
        if (failure == nullptr) return nullptr;
        try {
          std::rethrow_exception(failure);
        } catch (const Cancelled&) {
          return nullptr;
        } catch (...) {
          return OpenErrorBox(CurrentExceptionMessage(), this);
        }
      });
  KeepRun(std::move(run));
}

void MainWindow::OpenTextTools() { OpenWebLink(WebLink::kTextTools, ui_->versionEdit->text()); }

void MainWindow::OpenQueryPage() { OpenWebLink(WebLink::kQuery, ui_->versionEdit->text()); }

void MainWindow::OpenSharePage() { OpenWebLink(WebLink::kShare, ui_->versionEdit->text()); }

// The native window is created before the first show, so that it carries
// the size hints and the centred place from the start.
void MainWindow::setVisible(bool visible) {
  const bool first = visible && centring_.FirstShowAhead();
  if (first) {
    create();
    centring_.BeforeFirstShow();
  }
  QMainWindow::setVisible(visible);
  if (first) centring_.AfterFirstShow();
}

void MainWindow::moveEvent(QMoveEvent* event) {
  QMainWindow::moveEvent(event);
  centring_.Recheck();
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  centring_.Recheck();
}

// Maximizing or restoring is the user's move: the first-show centring ends.
void MainWindow::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange) centring_.End();
}

}  // namespace loomfold
