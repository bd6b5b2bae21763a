// The page control's tabs drawn as push buttons, the selected one pressed in,
// for the ordinary look; the skin draws them from its own images.
#pragma once

#include <QProxyStyle>

class QTabBar;

namespace loomfold {

class ButtonTabsStyle : public QProxyStyle {
  Q_OBJECT
 public:
  // Follows the application's style for everything but the tabs.
  ButtonTabsStyle();

  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override;
  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
};

// Gives tabs a ButtonTabsStyle of their own, which lives as long as they do.
// A skin that restyles the tab bar puts it back when it lets go.
void DrawTabsAsButtons(QTabBar& tabs);

}  // namespace loomfold
