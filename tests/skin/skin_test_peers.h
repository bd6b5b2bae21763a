// What the skin's tests read of the engine's, the window agent's and the
// caption hint's insides.
#pragma once

#include "skin/caption_hint.h"
#include "skin/skin_engine.h"
#include "skin/window_agent.h"

#include <QTimer>
#include <QWidget>

namespace loomfold::skin {

class SkinEngineTestPeer {
 public:
  // Whether a control carries the skin's style.
  static bool IsSkinnedControl(const SkinEngine& engine, const QWidget* widget) {
    const auto it = engine.controls_.constFind(widget);
    return it != engine.controls_.constEnd() && it->styled;
  }
  static int SkinnedWindowCount(const SkinEngine& engine) {
    return static_cast<int>(engine.agents_.size());
  }
};

class WindowAgentTestPeer {
 public:
  // The move or size from the keyboard going on, if any.
  static KeyboardMode Keyboard(const WindowAgent& agent) { return agent.keyboard_.Mode(); }
};

class CaptionHintTestPeer {
 public:
  static const QTimer& ShowTimer(const CaptionHint& hint) { return hint.show_timer_; }
  static const QTimer& HideTimer(const CaptionHint& hint) { return hint.hide_timer_; }
};

}  // namespace loomfold::skin
