#include "skin/skin_engine.h"

#include "skin/skin_data.h"
#include "skin/skin_style.h"
#include "skin/title_bar.h"
#include "skin/window_agent.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>

namespace loomfold::skin {
namespace {

using Kind = TSkinData::TSkinControlType;

// Skin3rd kinds and the SkinControls member that governs each.
unsigned KindByName(QStringView name) {
  static const struct {
    const char* name;
    unsigned kind;
  } kKinds[] = {
      {"button", TSkinData::xcButton},       {"edit", TSkinData::xcEdit},
      {"scrollbar", TSkinData::xcScrollbar}, {"panel", TSkinData::xcPanel},
      {"groupbox", TSkinData::xcPanel},      {"tab", TSkinData::xcTab},
      {"statusbar", TSkinData::xcStatusBar},
  };
  for (const auto& k : kKinds) {
    if (name.compare(QLatin1String(k.name), Qt::CaseInsensitive) == 0) return k.kind;
  }
  return 0;
}

// Our own pieces inside a skinned window keep the look they paint themselves.
bool IsOwnPart(const QWidget* widget) {
  for (const QWidget* w = widget; w && !w->isWindow(); w = w->parentWidget()) {
    if (qobject_cast<const TSkinTitleBar*>(w) || qobject_cast<const TSkinFrame*>(w)) return true;
  }
  return false;
}

// The control whose Tag governs widget: a scroll bar belongs to its scroll
// area, a tab bar to its tab widget.
const QWidget* Owner(const QWidget* widget) {
  if (qobject_cast<const QScrollBar*>(widget)) {
    for (const QWidget* p = widget->parentWidget(); p && !p->isWindow(); p = p->parentWidget()) {
      if (qobject_cast<const QAbstractScrollArea*>(p)) return p;
    }
  }
  if (qobject_cast<const QTabBar*>(widget)) {
    if (auto* tabs = qobject_cast<const QTabWidget*>(widget->parentWidget())) return tabs;
  }
  return widget;
}

// A scroll area lays out its scroll bars anew when its style changes, not
// when theirs does.
void RelayoutArea(QWidget* widget) {
  if (!qobject_cast<QScrollBar*>(widget)) return;
  const QWidget* owner = Owner(widget);
  if (owner != widget) {
    QEvent change(QEvent::StyleChange);
    QCoreApplication::sendEvent(const_cast<QWidget*>(owner), &change);
  }
}

}  // namespace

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

SkinEngine::SkinEngine(const TSkinData& data, std::shared_ptr<const Skin> skin)
    : data_(data), skin_(std::move(skin)), style_(std::make_unique<SkinStyle>(skin_)) {
  qApp->installEventFilter(this);
}

SkinEngine::~SkinEngine() {
  qApp->removeEventFilter(this);
  const auto controls = controls_;
  controls_.clear();
  const auto agents = agents_;
  agents_.clear();
  for (WindowAgent* agent : agents) {
    if (QWidget* window = agent->Window()) window->setProperty("_loomfold_skinned", QVariant());
    delete agent;
  }
  for (const SavedControl& saved : controls) {
    if (!saved.widget) continue;
    if (saved.styled) {
      saved.widget->setStyle(saved.style);
      RelayoutArea(saved.widget);
    }
    saved.widget->setPalette(saved.had_palette ? saved.palette : QPalette());
  }
}

WindowAgent* SkinEngine::AgentOf(const QWidget* window) const { return agents_.value(window); }

bool SkinEngine::IsSkinnedControl(const QWidget* widget) const {
  const auto it = controls_.constFind(widget);
  return it != controls_.constEnd() && it->styled;
}

bool SkinEngine::WantsWindow(const QWidget* window) const {
  if (!window->isWindow()) return false;
  const Qt::WindowType type = window->windowType();
  if (type != Qt::Window && type != Qt::Dialog) return false;  // popups, tool tips, tools, ...
  const Qt::WindowFlags flags = window->windowFlags();
  if (flags & (Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint)) return false;
  if (window->property("Tag").toInt() == data_.DisableTag()) return false;
  if (data_.SkinFormtype() == TSkinData::sfOnlyThisForm && window != data_.parent()) return false;
  if (!(data_.Options() & TSkinData::xoPreview) && window->inherits("QPrintPreviewDialog"))
    return false;
  return true;
}

void SkinEngine::OfferWindow(QWidget* window) {
  if (offered_.contains(window)) return;
  offered_.insert(window);
  connect(window, &QObject::destroyed, this, &SkinEngine::Forget);
  if (!WantsWindow(window)) return;
  if (window->property("_loomfold_skinned").toBool()) return;  // another engine has it
  auto* agent = new WindowAgent(window, *this);
  agents_.insert(window, agent);
  window->setProperty("_loomfold_skinned", true);
  agent->Attach();
  SkinControls(window);
}

void SkinEngine::Forget(QObject* window) {
  // The window is being destroyed (its children are still whole): nothing
  // of it may be touched any more.
  offered_.remove(window);
  if (WindowAgent* agent = agents_.take(window)) {
    agent->disconnect();
    delete agent;
  }
  for (auto it = controls_.begin(); it != controls_.end();) {
    if (!it->widget || it->widget->window() == window) {
      it = controls_.erase(it);
    } else {
      ++it;
    }
  }
}

void SkinEngine::SkinControls(QWidget* window) {
  const auto children = window->findChildren<QWidget*>();
  for (QWidget* child : children) SkinControl(child);
}

unsigned SkinEngine::ControlKind(const QWidget* widget) const {
  if (qobject_cast<const QPushButton*>(widget)) return TSkinData::xcButton;
  if (qobject_cast<const QLineEdit*>(widget)) {
    // The edit field of a combo or spin box belongs to that control.
    const QWidget* parent = widget->parentWidget();
    if (qobject_cast<const QComboBox*>(parent) || qobject_cast<const QAbstractSpinBox*>(parent))
      return 0;
    return TSkinData::xcEdit;
  }
  if (qobject_cast<const QScrollBar*>(widget)) return TSkinData::xcScrollbar;
  if (qobject_cast<const QGroupBox*>(widget)) return TSkinData::xcPanel;
  if (qobject_cast<const QTabWidget*>(widget) || qobject_cast<const QTabBar*>(widget))
    return TSkinData::xcTab;
  if (qobject_cast<const QStatusBar*>(widget)) return TSkinData::xcStatusBar;
  for (const QString& line : data_.Skin3rd()) {
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq <= 0) continue;
    const QByteArray cls = line.left(eq).trimmed().toLatin1();
    if (widget->inherits(cls.constData())) return KindByName(QStringView(line).mid(eq + 1).trimmed());
  }
  return 0;
}

bool SkinEngine::TagDisabled(const QWidget* widget) const {
  const int tag = data_.DisableTag();
  if (widget->property("Tag").toInt() == tag) return true;
  const QWidget* owner = Owner(widget);
  return owner != widget && owner->property("Tag").toInt() == tag;
}

void SkinEngine::SkinControl(QWidget* widget) {
  if (widget->isWindow() || controls_.contains(widget) || IsOwnPart(widget)) return;
  const unsigned kind = ControlKind(widget);
  if (kind == 0 || !(data_.SkinControls() & TSkinData::TSkinControlTypes::fromInt(kind))) return;
  const bool disabled = TagDisabled(widget);
  // Scroll areas named in Skin3rd need only their scroll bars skinned; the
  // area itself keeps its style.
  if (!disabled && kind == TSkinData::xcScrollbar && !qobject_cast<QScrollBar*>(widget)) return;
  SavedControl saved;
  saved.widget = widget;
  saved.style = widget->testAttribute(Qt::WA_SetStyle) ? widget->style() : nullptr;
  saved.styled = !disabled;
  saved.had_palette = widget->testAttribute(Qt::WA_SetPalette);
  saved.palette = widget->palette();
  controls_.insert(widget, saved);
  connect(widget, &QObject::destroyed, this, [this](QObject* o) { controls_.remove(o); });
  if (disabled) {
    // Keeps the ordinary colours too, not the window's skinned ones.
    if (!saved.had_palette) {
      QPalette ordinary = QApplication::palette(widget);
      ordinary.setResolveMask(~QPalette::ResolveMask(0));  // every role its own
      widget->setPalette(ordinary);
    }
    return;
  }
  widget->setStyle(style_.get());
  RelayoutArea(widget);
  QPalette palette = widget->palette();
  const Skin& skin = *skin_;
  auto text = [&](SkinColor color, QPalette::ColorRole role) {
    palette.setColor(QPalette::Active, role, skin.Color(color));
    palette.setColor(QPalette::Inactive, role, skin.Color(color));
    palette.setColor(QPalette::Disabled, role, skin.Color(color, SkinState::kDisabled));
  };
  if (kind == TSkinData::xcStatusBar) text(SkinColor::kStatusText, QPalette::WindowText);
  if (kind == TSkinData::xcEdit) text(SkinColor::kEditText, QPalette::Text);
  widget->setPalette(palette);
}

bool SkinEngine::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::Polish: {
      if (!watched->isWidgetType()) break;
      auto* widget = static_cast<QWidget*>(watched);
      if (widget->isWindow()) {
        OfferWindow(widget);
      } else if (agents_.contains(widget->window())) {
        SkinControl(widget);
      }
      break;
    }
    case QEvent::ParentChange: {
      if (!watched->isWidgetType()) break;
      auto* widget = static_cast<QWidget*>(watched);
      if (WindowAgent* agent = agents_.value(widget); agent && !widget->isWindow()) {
        // Polished while it had no parent, then put into a window.
        agents_.remove(widget);
        agent->Detach(/*reparented=*/true);
        delete agent;
        widget->setProperty("_loomfold_skinned", QVariant());
      }
      if (!widget->isWindow() && agents_.contains(widget->window()) &&
          widget->testAttribute(Qt::WA_WState_Polished)) {
        SkinControl(widget);
        SkinControls(widget);
      }
      break;
    }
    case QEvent::KeyPress: {
      auto* key = static_cast<QKeyEvent*>(event);
      if (key->modifiers() != Qt::AltModifier) break;
      if (key->key() != Qt::Key_Space && key->key() != Qt::Key_F4) break;
      if (!watched->isWidgetType()) break;
      WindowAgent* agent = agents_.value(static_cast<QWidget*>(watched)->window());
      if (!agent) break;
      if (key->key() == Qt::Key_Space) {
        agent->OpenMenuAtTitle();
      } else if (agent->CanClose()) {
        agent->Close();
      }
      return true;
    }
    default:
      break;
  }
  return false;
}

}  // namespace loomfold::skin
