#include "widgets/button_tabs_style.h"

#include <QStyleOption>
#include <QTabBar>

namespace loomfold {

ButtonTabsStyle::ButtonTabsStyle() { setObjectName(QStringLiteral("ButtonTabsStyle")); }

void ButtonTabsStyle::drawControl(ControlElement element, const QStyleOption* option,
                                  QPainter* painter, const QWidget* widget) const {
  const auto* tab = qstyleoption_cast<const QStyleOptionTab*>(option);
  if (tab != nullptr && element == CE_TabBarTabShape) {
    QStyleOptionButton button;
    button.QStyleOption::operator=(*tab);
    button.state &= ~(State_Selected | State_Sunken | State_On | State_Raised);
    // As in a page control of buttons: the page shown is the button held down.
    button.state |= (tab->state & State_Selected) ? (State_Sunken | State_On) : State_Raised;
    proxy()->drawPrimitive(PE_PanelButtonCommand, &button, painter, widget);
    return;
  }
  if (tab != nullptr && element == CE_TabBarTabLabel) {
    QStyleOptionTab label = *tab;
    label.palette.setBrush(QPalette::WindowText, tab->palette.buttonText());
    QProxyStyle::drawControl(element, &label, painter, widget);
    return;
  }
  QProxyStyle::drawControl(element, option, painter, widget);
}

void ButtonTabsStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                    QPainter* painter, const QWidget* widget) const {
  // Buttons stand on the window's face: no line joins them to the page.
  if (element == PE_FrameTabBarBase) return;
  QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void DrawTabsAsButtons(QTabBar& tabs) {
  auto* style = new ButtonTabsStyle;
  style->setParent(&tabs);
  tabs.setStyle(style);
}

}  // namespace loomfold
