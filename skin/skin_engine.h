// The skin engine: watches the program's windows as they are polished for
// their first show, frames the top-level ones and gives their controls the
// skin's style.
#pragma once

#include "skin/skin.h"

#include <QHash>
#include <QObject>
#include <QPalette>
#include <QPointer>
#include <QSet>

#include <memory>

class QStyle;
class QWidget;

namespace loomfold::skin {

class SkinStyle;
class TSkinData;
class WindowAgent;

class SkinEngine : public QObject {
  Q_OBJECT
 public:
  // Starts watching the application's windows; data must outlive the engine.
  SkinEngine(const TSkinData& data, std::shared_ptr<const Skin> skin);
  // Gives every window and control that it skinned its ordinary look back.
  ~SkinEngine() override;

  const TSkinData& Data() const { return data_; }
  const std::shared_ptr<const Skin>& CurrentSkin() const { return skin_; }
  SkinStyle* Style() const { return style_.get(); }

  // The agent of a window this engine skinned, else nullptr.
  WindowAgent* AgentOf(const QWidget* window) const;
  // Whether a control carries the skin's style.
  bool IsSkinnedControl(const QWidget* widget) const;
  int SkinnedWindowCount() const { return static_cast<int>(agents_.size()); }

  // Whether window would be framed when offered now.
  bool WantsWindow(const QWidget* window) const;

  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct SavedControl {
    QPointer<QWidget> widget;
    QPointer<QStyle> style;  // its own style before, null for the application's
    bool styled = false;     // false: kept its ordinary look by its Tag
    bool had_palette = false;
    QPalette palette;
  };

  void OfferWindow(QWidget* window);
  void SkinControls(QWidget* window);
  void SkinControl(QWidget* widget);
  unsigned ControlKind(const QWidget* widget) const;
  bool TagDisabled(const QWidget* widget) const;
  void Forget(QObject* window);

  const TSkinData& data_;
  std::shared_ptr<const Skin> skin_;
  std::unique_ptr<SkinStyle> style_;
  QHash<const QObject*, WindowAgent*> agents_;
  QSet<const QObject*> offered_;
  QHash<const QObject*, SavedControl> controls_;
};

// The colours a skinned window takes for its background and text.
QPalette SkinPalette(const Skin& skin, QPalette base);

}  // namespace loomfold::skin
