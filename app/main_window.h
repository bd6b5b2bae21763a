// The main window: its layout lives in main_window.ui; this class wires each
// control's command to the layer that does the work.
#pragma once

#include "app/first_show_centring.h"
#include "app/session.h"
#include "platform/thread_budget.h"
#include "shell/save_dialog.h"

#include <QMainWindow>
#include <QSize>

#include <memory>

namespace Ui {
class MainWindow;
}

namespace loomfold {

class BusyRun;
class CodePageConverter;
class FindBar;
class MergedView;
namespace skin {
class SkinEngine;
}

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  // The client area: the size the window keeps unless it is maximized.
  static constexpr QSize kClientSize{811, 555};

  explicit MainWindow(QWidget* parent = nullptr);
  ~MainWindow() override;

  [[nodiscard]] MergedView& View() const { return *view_; }
  [[nodiscard]] Session& CurrentSession() { return session_; }
  [[nodiscard]] skin::SkinEngine* Skin() const { return skin_; }

  void setVisible(bool visible) override;

  // The merge or save going on, or whose end's message is open; nullptr
  // between runs.
  [[nodiscard]] BusyRun* CurrentRun() const;
  // The work folder becomes folder, as after a confirmed choice of 设置路径.
  void UseWorkFolder(const WorkFolder& folder);
  // The choice of the 文本编码 list for the next merge and save; keep
  // also keeps it for later runs, as the list itself does.
  void SetTextEncoding(TextEncodingChoice choice, bool keep);
  // The converter of the choice in force.
  [[nodiscard]] const CodePageConverter& TextConverter() const;
  // The choices of 排序, 包含子文件夹 and 插入文件名 for the next merge;
  // keep also keeps them for later runs, as the controls themselves do.
  void SetMergeOptions(const MergeOptions& options, bool keep);

 protected:
  void changeEvent(QEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // The commands, one per control. Plain members, connected by
  // member-function pointer.
  void MergeFolder();
  void SaveMergedText();
  void ChooseWorkFolder();
  void Exit();
  void OpenUpgradePage();
  void OpenTextTools();
  void OpenQueryPage();
  void OpenSharePage();
  // The view's own commands: 查找 (the find bar, the next and the previous
  // match) and 转到行.
  void OpenFindBar();
  void FindNext();
  void FindPrevious();
  void Find(bool forward);
  void AskLineToGoTo();

  // Runs a command through the error box: nothing it throws leaves it.
  template <void (MainWindow::*Command)()>
  void Guarded();

  void ConnectCommands();
  // The keys of the commands and of the view's own, and Enter on buttons.
  void ConnectKeys();
  // Takes over a run that has started; it is dropped once it has ended.
  void KeepRun(std::unique_ptr<BusyRun> run);
  void PrepareAnsiConverter();
  void SetUpTextEncodingList();
  void TextEncodingPicked(int index);
  void SetUpMergeChoices();
  void MergeChoiceMade();
  // The list's tooltip: the choice's caption, and why it cannot be kept
  // where that was found.
  void ShowTextEncodingToolTip();

  std::unique_ptr<Ui::MainWindow> ui_;
  std::unique_ptr<MergedView> view_;
  FindBar* find_bar_ = nullptr;  // at the foot of the view, in its group box
  Session session_;
  // Why the settings file could not be read or written; empty while it could.
  QString settings_problem_;
  SaveDialog save_dialog_;
  skin::SkinEngine* skin_ = nullptr;
  FirstShowCentring centring_;
  // The ANSI code page's converter, made ready aside (see the constructor).
  ThreadBudget::Threads converter_ready_;
  // Last, so that it goes first: its worker uses the view.
  std::unique_ptr<BusyRun> run_;
};

}  // namespace loomfold
