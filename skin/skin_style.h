// The style that skinned controls are given: Fusion, with push buttons, line
// edits, group boxes, tabs, the status bar, scroll bars and the window menu
// drawn from the skin; and the skin's colours for a skinned window.
#pragma once

#include "skin/skin.h"

#include <QPalette>
#include <QProxyStyle>
#include <QStyleOption>

#include <memory>

namespace loomfold::skin {

class SkinStyle : public QProxyStyle {
  Q_OBJECT
 public:
  explicit SkinStyle(std::shared_ptr<const Skin> skin);

  void polish(QWidget* widget) override;
  void unpolish(QWidget* widget) override;
  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override;
  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                          QPainter* painter, const QWidget* widget) const override;
  int pixelMetric(PixelMetric metric, const QStyleOption* option,
                  const QWidget* widget) const override;
  QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                         const QWidget* widget) const override;
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* data) const override;

  const Skin& CurrentSkin() const { return *skin_; }

 private:
  void DrawScrollBar(const QStyleOptionSlider* option, QPainter* painter,
                     const QWidget* widget) const;
  void DrawComboBox(const QStyleOptionComboBox* option, QPainter* painter,
                    const QWidget* widget) const;
  void DrawMenuItem(const QStyleOptionMenuItem* option, QPainter* painter,
                    const QWidget* widget) const;

  std::shared_ptr<const Skin> skin_;
};

// The state a control is drawn in, from its style option.
SkinState StateOf(const QStyleOption& option);

// The colours a skinned window takes for its background and text.
QPalette SkinPalette(const Skin& skin, QPalette base);

}  // namespace loomfold::skin
