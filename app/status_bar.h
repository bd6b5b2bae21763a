// The main window's status bar: two panels, the first 300 pixels wide, the
// second running to the right edge.
#pragma once

#include <QStatusBar>

#include <array>

class QLabel;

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

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void LayOutPanels();

  std::array<QLabel*, kPanelCount> panels_{};
};

}  // namespace loomfold
