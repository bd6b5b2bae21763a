// The hints of the caption buttons: their texts, when they show and hide,
// and the small window that shows one.
#pragma once

#include "skin/scoped_default.h"
#include "skin/skin.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <memory>

namespace loomfold::skin {

enum class CaptionButtonKind { kClose, kMaximize, kMinimize, kRestore };

// The hint texts of the caption buttons.
QString CaptionHintText(CaptionButtonKind button);

// When a caption-button hint shows and hides, measured from the moment the
// pointer comes to rest on the button: after twice the hint pause, until the
// hide pause plus twice the hint pause.
struct HintPauses {
  int hint_pause_ms = 500;
  int hint_hide_pause_ms = 2500;
  int ShowDelay() const { return 2 * hint_pause_ms; }
  int HideDelay() const { return hint_hide_pause_ms + 2 * hint_pause_ms; }
};
// The pauses every new hint uses: the application's, unless a test replaced
// them for a scope with ScopedHintPauses.
const HintPauses& ApplicationHintPauses();

class ScopedHintPauses : public ScopedDefault<HintPauses> {
 public:
  explicit ScopedHintPauses(HintPauses replacement);
};

// The small hint window.
class HintLabel : public QWidget {
  Q_OBJECT
 public:
  HintLabel(std::shared_ptr<const Skin> skin, QWidget* parent);
  void ShowText(const QString& text, const QPoint& global_pos);
  QString Text() const { return text_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::shared_ptr<const Skin> skin_;
  QString text_;
};

// Shows one hint for the caption button the pointer rests on.
class CaptionHint : public QObject {
  Q_OBJECT
 public:
  CaptionHint(std::shared_ptr<const Skin> skin, QWidget* owner);
  ~CaptionHint() override;
  void Arm(const QString& text);  // the pointer came to rest on a button
  void Disarm();                  // it left, pressed or the button went away
  bool Visible() const;
  QString Text() const;

 signals:
  void Shown(const QString& text);
  void Hidden();

 private:
  friend class CaptionHintTestPeer;

  std::shared_ptr<const Skin> skin_;
  QWidget* owner_;
  QString text_;
  QTimer show_timer_;
  QTimer hide_timer_;
  QPointer<HintLabel> label_;
};

}  // namespace loomfold::skin
