#include "skin/skin_engine.h"

#include "skin/skin_style.h"
#include "skin/title_bar.h"
#include "skin/window_agent.h"
#include "skin/window_frame.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>

#include <utility>

namespace loomfold::skin {
namespace {

// Our own pieces inside a skinned window keep the look they paint themselves.
bool IsOwnPart(const QWidget* widget) {
  // Stops at the window so that a part is recognised only within its own window.
  for (const QWidget* w = widget; w && !w->isWindow(); w = w->parentWidget()) {
    if (qobject_cast<const TitleBar*>(w) || qobject_cast<const WindowFrame*>(w)) return true;
  }
  return false;
}

// The control whose exclusion governs widget: a scroll bar belongs to its scroll
// area, a tab bar to its tab widget.
const QWidget* Owner(const QWidget* widget) {
  // Inside a scroll area the bar's parent is a container widget, not the area, hence the walk
  // upwards. A bar without an area is its own owner.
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
    // sendEvent delivers before it returns, so the event can live on the stack.
    QEvent change(QEvent::StyleChange);
    QCoreApplication::sendEvent(const_cast<QWidget*>(owner), &change);
  }
}

std::span<const std::byte> Bytes(const QByteArray& bytes) {
  return {reinterpret_cast<const std::byte*>(bytes.constData()),
          static_cast<std::size_t>(bytes.size())};
}

// Excluded itself, or its scroll area or tab widget is.
bool Excluded(const QWidget* widget) {
  if (IsExcludedFromSkin(*widget)) return true;
  const QWidget* owner = Owner(widget);
  return owner != widget && IsExcludedFromSkin(*owner);
}

}  // namespace

SkinEngine::SkinEngine(QObject* owner, Options options) : QObject(owner) {
  setObjectName(QStringLiteral("SkinEngine"));
  SetOptions(std::move(options));
}

SkinEngine::~SkinEngine() { Stop(); }

void SkinEngine::SetOptions(Options options) {
  // Has to precede the new skin: the controls still use style_, which was built from the old one.
  Stop();
  options_ = std::move(options);
  SkinParseResult result = ParseSkinStream(Bytes(options_.skin_stream));
  stream_error_ = result.error;
  skin_ = std::move(result.skin);
  Start();
}

void SkinEngine::Start() {
  // Leaving style_ null marks the engine as stopped, and Stop then returns at once.
  if (!options_.active || !skin_) return;
  style_ = std::make_unique<SkinStyle>(skin_);
  qApp->installEventFilter(this);
}

void SkinEngine::Stop() {
  if (!style_) return;
  qApp->removeEventFilter(this);
  // Loops over copies with the members already emptied, because restoring styles and deleting
  // agents can run handlers that change these containers.
  const auto controls = controls_;
  controls_.clear();
  const auto agents = agents_;
  agents_.clear();
  for (const QObject* window : std::as_const(offered_)) QObject::disconnect(window, nullptr, this, nullptr);
  offered_.clear();
  for (WindowAgent* agent : agents) {
    // An invalid QVariant removes the dynamic property, so another engine can take the window
    // afterwards.
    if (QWidget* window = agent->Window()) window->setProperty("_loomfold_skinned", QVariant());
    delete agent;
  }
  for (const SavedControl& saved : controls) {
    if (!saved.widget) continue;
    QObject::disconnect(saved.widget, nullptr, this, nullptr);
    // Excluded controls have a record too, but their style was never replaced; only their palette
    // needs restoring.
    if (saved.styled) {
      // A null saved style makes the widget follow the application's style again.
      saved.widget->setStyle(saved.style);
      RelayoutArea(saved.widget);
    }
    // A default palette has no roles set, so the widget goes back to inheriting its colours.
    saved.widget->setPalette(saved.had_palette ? saved.palette : QPalette());
  }
  // Comes last because setStyle takes no ownership: the controls pointed at this object until the
  // loop above.
  style_.reset();
}

WindowAgent* SkinEngine::AgentOf(const QWidget* window) const { return agents_.value(window); }

bool SkinEngine::WantsWindow(const QWidget* window) const {
  if (!window->isWindow()) return false;
  const Qt::WindowType type = window->windowType();
  if (type != Qt::Window && type != Qt::Dialog) return false;  // popups, tool tips, tools, ...
  const Qt::WindowFlags flags = window->windowFlags();
  if (flags & (Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint)) return false;
  if (IsExcludedFromSkin(*window)) return false;
  // Compares the class name at run time, so the print classes need not be included here.
  if (!options_.print_preview && window->inherits("QPrintPreviewDialog")) return false;
  return true;
}

void SkinEngine::OfferWindow(QWidget* window) {
  // Refused windows are remembered as well, so a repeated Polish does not judge them again.
  if (offered_.contains(window)) return;
  offered_.insert(window);
  // Connected before the checks below so that a refused window also leaves offered_ when it dies;
  // otherwise a new window at the same address would be ignored.
  connect(window, &QObject::destroyed, this, &SkinEngine::Forget);
  if (!WantsWindow(window)) return;
  if (window->property("_loomfold_skinned").toBool()) return;  // another engine has it
  auto* agent = new WindowAgent(window, options_, skin_, style_.get());
  // Entered before Attach so that events sent during it already find the window in agents_.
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
    // Only addresses are compared. The destroyed handlers of these controls later remove a key
    // that is already gone, which does nothing.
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

std::optional<ControlKind> SkinEngine::KindOf(const QWidget* widget) const {
  if (qobject_cast<const QPushButton*>(widget)) return ControlKind::kButtons;
  if (qobject_cast<const QLineEdit*>(widget)) {
    // The edit field of a combo or spin box belongs to that control.
    const QWidget* parent = widget->parentWidget();
    if (qobject_cast<const QComboBox*>(parent) || qobject_cast<const QAbstractSpinBox*>(parent))
      return std::nullopt;
    return ControlKind::kEdits;
  }
  if (qobject_cast<const QScrollBar*>(widget)) return ControlKind::kScrollBars;
  if (qobject_cast<const QComboBox*>(widget)) return ControlKind::kComboBoxes;
  if (qobject_cast<const QCheckBox*>(widget)) return ControlKind::kCheckBoxes;
  if (qobject_cast<const QGroupBox*>(widget)) return ControlKind::kGroupBoxes;
  if (qobject_cast<const QTabWidget*>(widget) || qobject_cast<const QTabBar*>(widget))
    return ControlKind::kTabs;
  if (qobject_cast<const QStatusBar*>(widget)) return ControlKind::kStatusBars;
  for (const ForeignControl& foreign : options_.foreign_controls) {
    if (widget->inherits(foreign.class_name.constData())) return foreign.kind;
  }
  return std::nullopt;
}

void SkinEngine::SkinControl(QWidget* widget) {
  if (widget->isWindow() || controls_.contains(widget) || IsOwnPart(widget)) return;
  const std::optional<ControlKind> kind = KindOf(widget);
  if (!kind || !(options_.controls & *kind)) return;
  const bool disabled = Excluded(widget);
  // Foreign scroll areas need only their scroll bars skinned; the area
  // itself keeps its style.
  if (!disabled && kind == ControlKind::kScrollBars && !qobject_cast<QScrollBar*>(widget)) return;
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
  if (kind == ControlKind::kStatusBars) text(SkinColor::kStatusText, QPalette::WindowText);
  if (kind == ControlKind::kEdits || kind == ControlKind::kComboBoxes) {
    text(SkinColor::kEditText, QPalette::Text);
    text(SkinColor::kEditText, QPalette::ButtonText);
  }
  widget->setPalette(palette);
}

bool SkinEngine::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::Polish: {
      if (!watched->isWidgetType()) break;
      auto* widget = static_cast<QWidget*>(watched);
      // A control whose window has no agent is left alone here; if the window is taken later,
      // SkinControls reaches it.
      if (widget->isWindow()) {
        OfferWindow(widget);
      } else if (agents_.contains(widget->window())) {
        SkinControl(widget);
      }
      break;
    }
    case QEvent::ParentChange: {
      // The filter sees events of all objects in the application's thread, and the static_cast
      // below is valid only for widgets.
      if (!watched->isWidgetType()) break;
      auto* widget = static_cast<QWidget*>(watched);
      if (WindowAgent* agent = agents_.value(widget); agent && !widget->isWindow()) {
        // Polished while it had no parent, then put into a window.
        agents_.remove(widget);
        agent->Detach(/*reparented=*/true);
        delete agent;
        widget->setProperty("_loomfold_skinned", QVariant());
      }
      // A widget already polished gets no further Polish event on entering a skinned window, so it
      // and its children are handled here; an unpolished one waits for its own.
      if (!widget->isWindow() && agents_.contains(widget->window()) &&
          widget->testAttribute(Qt::WA_WState_Polished)) {
        SkinControl(widget);
        SkinControls(widget);
      }
      break;
    }
    case QEvent::KeyPress: {
      auto* key = static_cast<QKeyEvent*>(event);
      // Compared exactly, so Alt+Shift+F4 passes through.
      if (key->modifiers() != Qt::AltModifier) break;
      if (key->key() != Qt::Key_Space && key->key() != Qt::Key_F4) break;
      if (!watched->isWidgetType()) break;
      // The key may go to a focused child, so the agent is looked up by that child's window.
      WindowAgent* agent = agents_.value(static_cast<QWidget*>(watched)->window());
      if (!agent) break;
      if (key->key() == Qt::Key_Space) {
        agent->OpenMenuAtTitle();
      } else if (agent->CanClose()) {
        agent->Close();
      }
      // Consumed even when the window cannot close, so Alt+F4 goes no further.
      return true;
    }
    default:
      break;
  }
  return false;
}

}  // namespace loomfold::skin
