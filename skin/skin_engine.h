// The skin engine: watches the program's windows as they are polished for
// their first show, frames the top-level ones and gives their controls the
// skin's style. The main window owns one; it skins every window of the
// program while its options are active and hold a valid skin.
#pragma once

#include "skin/options.h"
#include "skin/skin.h"
#include "skin/skin_format.h"

#include <QHash>
#include <QObject>
#include <QPalette>
#include <QPointer>
#include <QSet>

#include <memory>
#include <optional>

class QStyle;
class QWidget;

namespace loomfold::skin {

class SkinStyle;
class WindowAgent;

class SkinEngine : public QObject {
  Q_OBJECT
 public:
  explicit SkinEngine(QObject* owner = nullptr, Options options = DefaultOptions());
  // Gives every window and control that it skinned its ordinary look back.
  ~SkinEngine() override;

  const Options& CurrentOptions() const { return options_; }
  // Gives everything back, then starts again with the new options.
  void SetOptions(Options options);

  // The parsed skin, nullptr without valid skin data; why it did not parse.
  const std::shared_ptr<const Skin>& CurrentSkin() const { return skin_; }
  SkinError StreamError() const { return stream_error_; }
  // Whether windows are being skinned now (active options and a valid skin).
  bool Skinning() const { return style_ != nullptr; }
  SkinStyle* Style() const { return style_.get(); }

  // The agent of a window this engine skinned, else nullptr.
  WindowAgent* AgentOf(const QWidget* window) const;

  // Whether window would be framed when offered now.
  bool WantsWindow(const QWidget* window) const;

  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class SkinEngineTestPeer;

  struct SavedControl {
    QPointer<QWidget> widget;
    QPointer<QStyle> style;  // its own style before, null for the application's
    bool styled = false;     // false: kept its ordinary look, excluded
    bool had_palette = false;
    QPalette palette;
  };

  void Start();
  void Stop();
  void OfferWindow(QWidget* window);
  void SkinControls(QWidget* window);
  void SkinControl(QWidget* widget);
  std::optional<ControlKind> KindOf(const QWidget* widget) const;
  void Forget(QObject* window);

  Options options_;
  std::shared_ptr<const Skin> skin_;
  SkinError stream_error_ = SkinError::kNone;
  std::unique_ptr<SkinStyle> style_;
  QHash<const QObject*, WindowAgent*> agents_;
  QSet<const QObject*> offered_;
  QHash<const QObject*, SavedControl> controls_;
};

}  // namespace loomfold::skin
