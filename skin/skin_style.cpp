#include "skin/skin_style.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTabBar>

#include <optional>

namespace loomfold::skin {

// The order of the tests is the priority: disabled, then pressed, then hover. A checked button has
// State_On and so looks pressed, even with the mouse over it; once disabled, it looks disabled.
SkinState StateOf(const QStyleOption& option) {
  if (!(option.state & QStyle::State_Enabled)) return SkinState::kDisabled;
  if (option.state & (QStyle::State_Sunken | QStyle::State_On)) return SkinState::kPressed;
  if (option.state & QStyle::State_MouseOver) return SkinState::kHover;
  return SkinState::kNormal;
}

QPalette SkinPalette(const Skin& skin, QPalette palette) {
  const struct {
    QPalette::ColorRole role;
    SkinColor color;
  } kRoles[] = {
      {QPalette::Window, SkinColor::kWindow},
      {QPalette::WindowText, SkinColor::kWindowText},
      {QPalette::Base, SkinColor::kEditBase},
      {QPalette::Text, SkinColor::kEditText},
      {QPalette::ButtonText, SkinColor::kButtonText},
      {QPalette::Highlight, SkinColor::kHighlight},
      {QPalette::HighlightedText, SkinColor::kHighlightedText},
      {QPalette::Link, SkinColor::kLink},
  };
  for (const auto& r : kRoles) {
    palette.setColor(QPalette::Active, r.role, skin.Color(r.color, SkinState::kNormal));
    palette.setColor(QPalette::Inactive, r.role, skin.Color(r.color, SkinState::kNormal));
    palette.setColor(QPalette::Disabled, r.role, skin.Color(r.color, SkinState::kDisabled));
  }
  return palette;
}

namespace {

// Draws a triangle whose base is 2 * size and whose height is size, centred in rect. In a 16 by 16
// rect at the origin, size is 4 and the centre is (8, 8), so a down arrow has the corners (4, 6),
// (12, 6) and (8, 10).
void DrawArrow(QPainter* painter, const QRect& rect, Qt::ArrowType arrow, const QColor& color) {
  const int size = qMax(3, qMin(rect.width(), rect.height()) / 4);
  // QRectF gives the true centre; QRect::center() would round it to a whole pixel and shift the
  // arrow in rects of even size.
  const QPointF c = QRectF(rect).center();
  QPolygonF triangle;
  switch (arrow) {
    case Qt::UpArrow:
      triangle << QPointF(c.x() - size, c.y() + size / 2.0) << QPointF(c.x() + size, c.y() + size / 2.0)
               << QPointF(c.x(), c.y() - size / 2.0);
      break;
    case Qt::DownArrow:
      triangle << QPointF(c.x() - size, c.y() - size / 2.0) << QPointF(c.x() + size, c.y() - size / 2.0)
               << QPointF(c.x(), c.y() + size / 2.0);
      break;
    case Qt::LeftArrow:
      triangle << QPointF(c.x() + size / 2.0, c.y() - size) << QPointF(c.x() + size / 2.0, c.y() + size)
               << QPointF(c.x() - size / 2.0, c.y());
      break;
    default:
      triangle << QPointF(c.x() - size / 2.0, c.y() - size) << QPointF(c.x() - size / 2.0, c.y() + size)
               << QPointF(c.x() + size / 2.0, c.y());
      break;
  }
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setPen(Qt::NoPen);
  painter->setBrush(color);
  painter->drawPolygon(triangle);
  painter->restore();
}

// The state of one part of a complex control.
SkinState PartState(const QStyleOptionComplex& option, QStyle::SubControl part, bool disabled) {
  if (disabled || !(option.state & QStyle::State_Enabled)) return SkinState::kDisabled;
  if (option.activeSubControls & part) {
    if (option.state & QStyle::State_Sunken) return SkinState::kPressed;
    if (option.state & QStyle::State_MouseOver) return SkinState::kHover;
  }
  return SkinState::kNormal;
}

// The state of an edit's frame, drawn for an edit or a check box's box:
// pressed while the option has pressed_when.
SkinState FrameState(const QStyleOption& option, QStyle::StateFlag pressed_when) {
  if (!(option.state & QStyle::State_Enabled)) return SkinState::kDisabled;
  if (option.state & pressed_when) return SkinState::kPressed;
  if (option.state & QStyle::State_MouseOver) return SkinState::kHover;
  return SkinState::kNormal;
}

// The panels and frames that the skin draws in one look, whatever their
// state; none for the rest.
std::optional<SkinElement> OneLookPanel(QStyle::PrimitiveElement element) {
  switch (element) {
    case QStyle::PE_FrameTabWidget: return SkinElement::kTabPane;
    case QStyle::PE_PanelStatusBar: return SkinElement::kStatusBar;
    case QStyle::PE_FrameStatusBarItem: return SkinElement::kStatusPanel;
    case QStyle::PE_PanelMenu: return SkinElement::kMenu;
    default: return std::nullopt;
  }
}

}  // namespace

// QProxyStyle takes ownership of the Fusion style. The skin must not be null, because the drawing
// methods use it without a test.
SkinStyle::SkinStyle(std::shared_ptr<const Skin> skin)
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))), skin_(std::move(skin)) {
  setObjectName(QStringLiteral("LoomfoldSkinStyle"));
}

void SkinStyle::polish(QWidget* widget) {
  QProxyStyle::polish(widget);
  if (qobject_cast<QLineEdit*>(widget) || qobject_cast<QTabBar*>(widget) ||
      qobject_cast<QPushButton*>(widget) || qobject_cast<QCheckBox*>(widget)) {
    widget->setAttribute(Qt::WA_Hover);
  }
}

void SkinStyle::unpolish(QWidget* widget) { QProxyStyle::unpolish(widget); }

void SkinStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                              QPainter* painter, const QWidget* widget) const {
  const Skin& skin = *skin_;
  if (const std::optional<SkinElement> panel = OneLookPanel(element)) {
    skin.Draw(*painter, option->rect, *panel, SkinState::kNormal);
    return;
  }
  switch (element) {
    case PE_PanelButtonCommand: {
      skin.Draw(*painter, option->rect, SkinElement::kButton, StateOf(*option));
      if ((option->state & State_HasFocus) && (option->state & State_Enabled)) {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        QColor focus = skin.Color(SkinColor::kHighlight);
        focus.setAlpha(150);
        painter->setPen(QPen(focus, 1));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(QRectF(option->rect).adjusted(2.5, 2.5, -2.5, -2.5), 2, 2);
        painter->restore();
      }
      return;
    }
    case PE_FrameFocusRect:
      if (qobject_cast<const QPushButton*>(widget)) return;
      break;
    case PE_PanelLineEdit: {
      const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
      if (frame && frame->lineWidth <= 0) {
        painter->fillRect(option->rect, option->palette.base());
        return;
      }
      skin.Draw(*painter, option->rect, SkinElement::kEdit, FrameState(*option, State_HasFocus));
      return;
    }
    case PE_FrameLineEdit:
      return;  // the panel carries the frame
    case PE_IndicatorCheckBox: {
      // The box is an edit's frame, its mark in the edit's text colour.
      const SkinState state = FrameState(*option, State_Sunken);
      skin.Draw(*painter, option->rect, SkinElement::kEdit, state);
      if (!(option->state & (State_On | State_NoChange))) return;
      const QRectF box = QRectF(option->rect).adjusted(3, 3, -3, -3);
      painter->save();
      painter->setRenderHint(QPainter::Antialiasing);
      painter->setPen(
          QPen(skin.Color(SkinColor::kEditText, state == SkinState::kDisabled ? SkinState::kDisabled
                                                                              : SkinState::kNormal),
               1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      if (option->state & State_NoChange) {
        painter->drawLine(QPointF(box.left(), box.center().y()),
                          QPointF(box.right(), box.center().y()));
      } else {
        QPainterPath mark;
        mark.moveTo(box.left(), box.top() + box.height() * 0.55);
        mark.lineTo(box.left() + box.width() * 0.4, box.bottom());
        mark.lineTo(box.right(), box.top());
        painter->drawPath(mark);
      }
      painter->restore();
      return;
    }
    case PE_FrameGroupBox:
      skin.Draw(*painter, option->rect, SkinElement::kGroupBox,
                (option->state & State_Enabled) ? SkinState::kNormal : SkinState::kDisabled);
      return;
    case PE_FrameTabBarBase:
    case PE_FrameMenu:
      return;
    default:
      break;
  }
  QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void SkinStyle::drawControl(ControlElement element, const QStyleOption* option,
                            QPainter* painter, const QWidget* widget) const {
  const Skin& skin = *skin_;
  switch (element) {
    case CE_PushButtonLabel:
      if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option)) {
        // The option is const, so the colour goes into a copy. The base style then lays out icon
        // and text as usual with the skin's colour.
        QStyleOptionButton copy = *button;
        copy.palette.setColor(QPalette::ButtonText, skin.Color(SkinColor::kButtonText, StateOf(*option)));
        QProxyStyle::drawControl(element, &copy, painter, widget);
        return;
      }
      break;
    case CE_TabBarTabShape:
      if (const auto* tab = qstyleoption_cast<const QStyleOptionTab*>(option)) {
        SkinState state = StateOf(*tab);
        // Selection has a flag of its own that StateOf does not look at. The disabled test comes
        // last so that it wins over selection: a selected tab that is disabled uses kDisabled.
        if (tab->state & State_Selected) state = SkinState::kPressed;
        if (!(tab->state & State_Enabled)) state = SkinState::kDisabled;
        // One pixel is left free on each side, so neighbouring tabs stand two pixels apart; an 80
        // by 24 tab is painted 78 by 22.
        skin.Draw(*painter, tab->rect.adjusted(1, 1, -1, -1), SkinElement::kTab, state);
        return;
      }
      break;
    case CE_TabBarTabLabel:
      if (const auto* tab = qstyleoption_cast<const QStyleOptionTab*>(option)) {
        QStyleOptionTab copy = *tab;
        // Must follow the same steps as the tab shape above, or text and background would show
        // different states.
        SkinState state = StateOf(*tab);
        if (tab->state & State_Selected) state = SkinState::kPressed;
        if (!(tab->state & State_Enabled)) state = SkinState::kDisabled;
        const QColor color = skin.Color(SkinColor::kTabText, state);
        // Both roles are set so that the colour holds whichever of them the base style uses for
        // the label.
        copy.palette.setColor(QPalette::WindowText, color);
        copy.palette.setColor(QPalette::ButtonText, color);
        QProxyStyle::drawControl(element, &copy, painter, widget);
        return;
      }
      break;
    case CE_MenuItem:
      if (const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option)) {
        // Checkable items fall through to Fusion, which draws their check marks.
        if (item->checkType == QStyleOptionMenuItem::NotCheckable) {
          DrawMenuItem(item, painter, widget);
          return;
        }
      }
      break;
    case CE_MenuEmptyArea:
    case CE_MenuHMargin:
    case CE_MenuVMargin:
      return;  // the panel is already there
    default:
      break;
  }
  QProxyStyle::drawControl(element, option, painter, widget);
}

void SkinStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                   QPainter* painter, const QWidget* widget) const {
  switch (control) {
    case CC_ComboBox:
      if (const auto* combo = qstyleoption_cast<const QStyleOptionComboBox*>(option)) {
        DrawComboBox(combo, painter, widget);
        return;
      }
      break;
    case CC_ScrollBar:
      if (const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option)) {
        DrawScrollBar(bar, painter, widget);
        return;
      }
      break;
    case CC_GroupBox:
      if (const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option)) {
        const QColor text = skin_->Color(SkinColor::kGroupBoxText, StateOf(*box));
        if (box->subControls & SC_GroupBoxCheckBox) {
          QStyleOptionGroupBox copy = *box;
          copy.palette.setColor(QPalette::WindowText, text);
          copy.textColor = text;
          QProxyStyle::drawComplexControl(control, &copy, painter, widget);
          return;
        }
        const QRect label =
            box->text.isEmpty() ? QRect()
                                : proxy()->subControlRect(control, box, SC_GroupBoxLabel, widget);
        if (box->subControls & SC_GroupBoxFrame) {
          QStyleOptionFrame frame;
          frame.QStyleOption::operator=(*box);
          frame.rect = proxy()->subControlRect(control, box, SC_GroupBoxFrame, widget);
          painter->save();
          if (!label.isEmpty()) {
            painter->setClipRegion(QRegion(box->rect).subtracted(label.adjusted(-3, 0, 3, 0)));
          }
          proxy()->drawPrimitive(PE_FrameGroupBox, &frame, painter, widget);
          painter->restore();
        }
        if (!label.isEmpty() && (box->subControls & SC_GroupBoxLabel)) {
          painter->save();
          painter->setPen(text);
          painter->drawText(label, Qt::AlignCenter | Qt::TextShowMnemonic, box->text);
          painter->restore();
        }
        return;
      }
      break;
    default:
      break;
  }
  QProxyStyle::drawComplexControl(control, option, painter, widget);
}

// A closed combo box: the edit's frame, and at its right end the scroll
// bar's arrow button pointing down. Its text is drawn as a label over it.
void SkinStyle::DrawComboBox(const QStyleOptionComboBox* option, QPainter* painter,
                             const QWidget* widget) const {
  const Skin& skin = *skin_;
  SkinState state = SkinState::kNormal;
  if (!(option->state & State_Enabled)) {
    state = SkinState::kDisabled;
  } else if (option->state & (State_HasFocus | State_On)) {
    state = SkinState::kPressed;
  } else if (option->state & State_MouseOver) {
    state = SkinState::kHover;
  }
  skin.Draw(*painter, option->rect, SkinElement::kEdit, state);
  const QRect arrow = proxy()->subControlRect(CC_ComboBox, option, SC_ComboBoxArrow, widget);
  if (arrow.isEmpty()) return;
  const QRect button = arrow.adjusted(0, 1, -1, -1);
  const SkinState button_state = state == SkinState::kDisabled ? SkinState::kDisabled
                                 : (option->state & State_On)  ? SkinState::kPressed
                                 : (option->activeSubControls & SC_ComboBoxArrow) ? SkinState::kHover
                                                                                  : SkinState::kNormal;
  skin.Draw(*painter, button, SkinElement::kScrollButton, button_state);
  DrawArrow(painter, button, Qt::DownArrow, skin.Color(SkinColor::kScrollArrow, button_state));
}

void SkinStyle::DrawScrollBar(const QStyleOptionSlider* option, QPainter* painter,
                              const QWidget* widget) const {
  const Skin& skin = *skin_;
  const bool horizontal = option->orientation == Qt::Horizontal;
  // With equal ends there is nothing to scroll: the buttons are drawn disabled and the thumb is
  // left out.
  const bool idle = option->minimum == option->maximum;
  // The track goes first because it fills the whole bar and would cover the buttons and the thumb.
  skin.Draw(*painter, option->rect, horizontal ? SkinElement::kScrollTrackH : SkinElement::kScrollTrackV,
            (option->state & State_Enabled) ? SkinState::kNormal : SkinState::kDisabled);

  const struct {
    SubControl part;
    Qt::ArrowType arrow;
  } buttons[] = {
      {SC_ScrollBarSubLine, horizontal ? Qt::LeftArrow : Qt::UpArrow},
      {SC_ScrollBarAddLine, horizontal ? Qt::RightArrow : Qt::DownArrow},
  };
  for (const auto& button : buttons) {
    // subControls names the parts the caller wants drawn.
    if (!(option->subControls & button.part)) continue;
    const QRect rect = proxy()->subControlRect(CC_ScrollBar, option, button.part, widget);
    if (rect.isEmpty()) continue;
    const SkinState state = PartState(*option, button.part, idle);
    skin.Draw(*painter, rect, SkinElement::kScrollButton, state);
    // The arrow takes its colour from the same state as the button image beneath it.
    DrawArrow(painter, rect, button.arrow, skin.Color(SkinColor::kScrollArrow, state));
  }
  if ((option->subControls & SC_ScrollBarSlider) && !idle) {
    const QRect rect = proxy()->subControlRect(CC_ScrollBar, option, SC_ScrollBarSlider, widget);
    skin.Draw(*painter, rect, horizontal ? SkinElement::kScrollThumbH : SkinElement::kScrollThumbV,
              PartState(*option, SC_ScrollBarSlider, false));
  }
}

void SkinStyle::DrawMenuItem(const QStyleOptionMenuItem* option, QPainter* painter,
                             const QWidget*) const {
  const Skin& skin = *skin_;
  const QRect rect = option->rect;
  if (option->menuItemType == QStyleOptionMenuItem::Separator) {
    // A separator gets a height of 7 from sizeFromContents, so its line has three pixels above and
    // three below. It stops 6 pixels short of each side.
    const int y = rect.center().y();
    painter->fillRect(QRect(rect.left() + 6, y, rect.width() - 12, 1),
                      skin.Color(SkinColor::kMenuSeparator));
    return;
  }
  const bool enabled = option->state & State_Enabled;
  // A disabled item gets no highlight, even when the keyboard or mouse selects it.
  const bool selected = enabled && (option->state & State_Selected);
  if (selected) skin.Draw(*painter, rect.adjusted(2, 0, -2, 0), SkinElement::kMenuHighlight, SkinState::kNormal);

  const int icon_size = pixelMetric(PM_SmallIconSize, option, nullptr);
  // Uses the menu's widest icon, so the texts of all items line up, with or without an icon. For
  // 16-pixel icons the column is 28: 6 before the icon and 6 after it.
  const int icon_column = qMax(option->maxIconWidth, icon_size) + 12;
  if (!option->icon.isNull()) {
    const QRect icon_rect(rect.left() + 6, rect.top() + (rect.height() - icon_size) / 2, icon_size,
                          icon_size);
    option->icon.paint(painter, icon_rect, Qt::AlignCenter, enabled ? QIcon::Normal : QIcon::Disabled);
  }
  // Menu items follow the selection rather than the mouse flag, so keyboard and mouse give the
  // same colours.
  const SkinState state = !enabled ? SkinState::kDisabled : selected ? SkinState::kHover : SkinState::kNormal;
  painter->save();
  QFont font = option->font;
  if (option->menuItemType == QStyleOptionMenuItem::DefaultItem) font.setBold(true);
  painter->setFont(font);
  painter->setPen(skin.Color(SkinColor::kMenuText, state));
  QString text = option->text;
  QString shortcut;
  // Qt puts the shortcut after a tab: "Open\tCtrl+O" becomes "Open" and "Ctrl+O". The shortcut has
  // to be copied out before truncate cuts it off.
  if (const qsizetype tab = text.indexOf(QLatin1Char('\t')); tab >= 0) {
    shortcut = text.mid(tab + 1);
    text.truncate(tab);
  }
  // Label and shortcut share this rect, one aligned left and the other right; sizeFromContents
  // widens the item to help keep them apart.
  const QRect text_rect = rect.adjusted(icon_column, 0, -12, 0);
  int flags = Qt::AlignVCenter | Qt::TextSingleLine;
  // Either flag removes the ampersand from the text; the style hint decides whether the letter
  // after it is underlined.
  flags |= proxy()->styleHint(SH_UnderlineShortcut, option, nullptr) ? Qt::TextShowMnemonic
                                                                       : Qt::TextHideMnemonic;
  painter->drawText(text_rect, flags | Qt::AlignLeft, text);
  if (!shortcut.isEmpty()) painter->drawText(text_rect, flags | Qt::AlignRight, shortcut);
  painter->restore();
}

// Fusion asks for metrics through its proxy, so these values also shape the layout it computes,
// such as the scroll bar rects used in DrawScrollBar.
int SkinStyle::pixelMetric(PixelMetric metric, const QStyleOption* option,
                           const QWidget* widget) const {
  switch (metric) {
    case PM_ScrollBarExtent: return skin_->Metric(SkinMetric::kScrollBarExtent);
    case PM_ScrollBarSliderMin: return 20;
    case PM_TabBarTabShiftHorizontal:
    // No shift keeps selected and unselected tabs level.
    case PM_TabBarTabShiftVertical: return 0;
    case PM_MenuPanelWidth: return 3;
    case PM_MenuHMargin:
    case PM_MenuVMargin: return 1;
    default: break;
  }
  return QProxyStyle::pixelMetric(metric, option, widget);
}

QSize SkinStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                  const QWidget* widget) const {
  QSize result = QProxyStyle::sizeFromContents(type, option, size, widget);
  if (type == CT_MenuItem) {
    if (const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option)) {
      if (item->menuItemType == QStyleOptionMenuItem::Separator) {
        result.setHeight(7);
      } else {
        // The skin's height is a minimum. With a metric of 26, an item that needs 22 becomes 26,
        // while one that needs 30 for a large font stays at 30.
        result.setHeight(qMax(result.height(), skin_->Metric(SkinMetric::kMenuItemHeight)));
        result.setWidth(result.width() + 16);
      }
    }
  }
  return result;
}

int SkinStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                         QStyleHintReturn* data) const {
  switch (hint) {
    // Scroll bars stay visible and keep their own space, rather than fading in over the content.
    case SH_ScrollBar_Transient: return 0;
    // Without a mask the menu window stays a full rectangle for the kMenu image.
    case SH_Menu_Mask: return 0;
    default: break;
  }
  return QProxyStyle::styleHint(hint, option, widget, data);
}

}  // namespace loomfold::skin
