// The main window: its layout lives in main_window.ui; this class wires each
// control's event to the layer that does the work.
#pragma once

#include "shell/save_text.h"

#include <QMainWindow>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QTimer>

#include <memory>
#include <vector>

namespace Ui {
class MainWindow;
}

namespace loomfold {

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

  // The command handlers, one per control event. Plain members, because moc
  // would drop the Chinese letters of a slot's name; they are connected by
  // member-function pointer.
  void 批量读取Click();
  void FormCreate();
  void Button4Click();
  void Button3Click();
  void Button2Click();
  void Button1Click();
  void Button5Click();
  void Label1Click();
  void Label2Click();

  [[nodiscard]] MergedView& View() const { return *view_; }

  void setVisible(bool visible) override;

  SaveDialog SaveDialog1;
  skin::SkinEngine* SkinData1 = nullptr;

 protected:
  void changeEvent(QEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Runs a handler through the error box: nothing it throws leaves it.
  template <void (MainWindow::*Handler)()>
  void Guarded();

  struct Anchor;

  void ConnectHandlers();
  [[nodiscard]] QRect OuterGeometry() const;
  void CentreOnDesktop();
  void RecentreWhenFramed();
  void EndFraming();
  void LayOutControls();

  std::unique_ptr<Ui::MainWindow> ui;
  std::unique_ptr<MergedView> view_;
  std::vector<Anchor> anchors_;
  bool shown_once_ = false;
  // Shortly after the first show, while a frame may still arrive.
  bool frame_pending_ = false;
  QTimer framing_;
  QSize centred_outer_size_;
  QPoint centred_position_;
};

// The main window while it exists (assigned as its construction starts).
extern MainWindow* Form1;

}  // namespace loomfold
