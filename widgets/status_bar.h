// The main window's status bar: two panels, the first 300 pixels wide, the
// second running to the right edge.
#pragma once

#include <QStatusBar>

#include <array>

class QLabel;
class QProgressBar;
class QPushButton;

namespace loomfold {

class StatusBar : public QStatusBar {
  Q_OBJECT
 public:
  static constexpr int kPanelCount = 2;
  static constexpr int kFirstPanelWidth = 300;

  explicit StatusBar(QWidget* parent = nullptr);

  [[nodiscard]] QString PanelText(int panel) const;
  // Setting the text a panel already shows does nothing.
  void SetPanelText(int panel, const QString& text);
  [[nodiscard]] QLabel* Panel(int panel) const;

  // A progress bar at the right end of the bar, over the last panel, for a
  // long command, with a "取消" button to its left: accessible_name names the
  // bar; format as QProgressBar's. Both exist only between ShowProgress and
  // HideProgress.
  void ShowProgress(const QString& accessible_name, int maximum, const QString& format);
  void SetProgress(int value, int maximum);
  void HideProgress() noexcept;
  [[nodiscard]] QProgressBar* ProgressBar() const { return progress_; }
  [[nodiscard]] QPushButton* CancelButton() const { return cancel_; }
  static constexpr int kProgressWidth = 200;
  static constexpr int kCancelWidth = 60;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void LayOutPanels();

  std::array<QLabel*, kPanelCount> panels_{};
  QProgressBar* progress_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

}  // namespace loomfold
