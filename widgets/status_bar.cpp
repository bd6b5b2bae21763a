#include "widgets/status_bar.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>

namespace loomfold {

StatusBar::StatusBar(QWidget* parent) : QStatusBar(parent) {
  setSizeGripEnabled(false);
  for (int i = 0; i < kPanelCount; ++i) {
    auto* panel = new QLabel(this);
    panel->setObjectName(i == 0 ? QStringLiteral("firstPanel") : QStringLiteral("lastPanel"));
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setIndent(2);
    panel->setTextFormat(Qt::PlainText);
    panels_[static_cast<std::size_t>(i)] = panel;
  }
  LayOutPanels();
}

QLabel* StatusBar::Panel(int panel) const {
  if (panel < 0 || panel >= kPanelCount) return nullptr;
  return panels_[static_cast<std::size_t>(panel)];
}

QString StatusBar::PanelText(int panel) const {
  const QLabel* label = Panel(panel);
  return label != nullptr ? label->text() : QString();
}

void StatusBar::SetPanelText(int panel, const QString& text) {
  QLabel* label = Panel(panel);
  if (label == nullptr || label->text() == text) return;
  label->setText(text);
}

void StatusBar::ShowProgress(const QString& accessible_name, int maximum, const QString& format) {
  if (progress_ == nullptr) progress_ = new QProgressBar(this);
  progress_->setObjectName(QStringLiteral("progressBar"));
  progress_->setAccessibleName(accessible_name);
  progress_->setTextVisible(true);
  progress_->setFormat(format);
  progress_->setRange(0, maximum);
  progress_->setValue(0);
  if (cancel_ == nullptr) cancel_ = new QPushButton(QStringLiteral("取消"), this);
  cancel_->setObjectName(QStringLiteral("cancelButton"));
  cancel_->setEnabled(true);
  // A click must not take the focus from where the user left it.
  cancel_->setFocusPolicy(Qt::NoFocus);
  LayOutPanels();
  progress_->show();
  cancel_->show();
}

void StatusBar::SetProgress(int value, int maximum) {
  if (progress_ == nullptr) return;
  if (progress_->maximum() != maximum) progress_->setMaximum(maximum);
  if (progress_->value() != value) progress_->setValue(value);
}

void StatusBar::HideProgress() noexcept {
  delete progress_;
  progress_ = nullptr;
  delete cancel_;
  cancel_ = nullptr;
}

void StatusBar::resizeEvent(QResizeEvent* event) {
  QStatusBar::resizeEvent(event);
  LayOutPanels();
}

// The panels are placed by hand rather than by QStatusBar's own layout,
// which would add margins around them.
void StatusBar::LayOutPanels() {
  const int h = height();
  const int first = std::min(kFirstPanelWidth, width());
  panels_[0]->setGeometry(0, 0, first, h);
  panels_[1]->setGeometry(first, 0, std::max(0, width() - first), h);
  if (progress_ != nullptr) {
    const int left = std::max(first, width() - kProgressWidth);
    progress_->setGeometry(left, 0, std::max(0, width() - left), h);
    if (cancel_ != nullptr) {
      const int button_left = std::max(first, left - kCancelWidth);
      cancel_->setGeometry(button_left, 0, left - button_left, h);
    }
  }
}

}  // namespace loomfold
