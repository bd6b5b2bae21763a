#include "app/main_window.h"

#include "app/application.h"
#include "app/desktop_centre.h"
#include "app/error_box.h"
#include "app/merged_view.h"
#include "skin/skin_engine.h"
#include "skin/window_policy.h"
#include "app/web_links.h"
#include "merge/batch_merge.h"
#include "platform/codepage.h"
#include "platform/errors.h"
#include "shell/folder_chooser.h"
#include "ui_main_window.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <QWindowStateChangeEvent>

#include <algorithm>
#include <string>

namespace loomfold {

MainWindow* Form1 = nullptr;

namespace {

constexpr int kStatusBarHeight = 19;
// The client area above the status bar, where the layout's positions hold.
constexpr QSize kControlArea{MainWindow::kClientSize.width(),
                             MainWindow::kClientSize.height() - kStatusBarHeight};
// How long after the first show a frame may still arrive and move the centre.
constexpr int kFramingTime = 2000;
constexpr int kFramingTick = 40;

// How a control follows the client area when the window is maximized.
enum Follow : unsigned {
  kRight = 1u << 0,   // keeps its distance to the right edge
  kBottom = 1u << 1,  // keeps its distance to the bottom edge
  kWider = 1u << 2,   // grows with the width
  kTaller = 1u << 3,  // grows with the height
};

class WaitCursor {
 public:
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

QString FromUtf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

struct MainWindow::Anchor {
  QWidget* widget;
  QRect stored;
  unsigned follow;
};

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent), ui(std::make_unique<Ui::MainWindow>()) {
  Form1 = this;
  ui->setupUi(this);
  setFont(WindowFont());
  SkinData1 = new skin::SkinEngine(this);

  ui->StatusBar1->setFixedHeight(kStatusBarHeight);
  MergedView::ConfigureMemo(*ui->Memo_Txt, font());
  view_ = std::make_unique<MergedView>(*ui->Memo_Txt, *ui->StatusBar1, *this);

  // Labels size themselves to their text, from their stored corner.
  for (QLabel* label : {static_cast<QLabel*>(ui->Label1), static_cast<QLabel*>(ui->Label2)}) {
    label->resize(label->size().expandedTo(label->sizeHint()));
  }
  framing_.setInterval(kFramingTick);
  connect(&framing_, &QTimer::timeout, this, &MainWindow::RecentreWhenFramed);
  anchors_ = {
      {ui->PageControl1, {}, kWider | kTaller},
      {ui->GroupBox1, {}, kWider | kTaller},
      {ui->Memo_Txt, {}, kWider | kTaller},
      {ui->GroupBox2, {}, kRight | kTaller},
      {ui->Button4, {}, kRight | kBottom},
      {ui->Button3, {}, kRight | kBottom},
      {ui->Label1, {}, kBottom},
      {ui->Label2, {}, kBottom},
  };
  for (Anchor& anchor : anchors_) anchor.stored = anchor.widget->geometry();

  ui->ClientArea->installEventFilter(this);
  ui->Memo_Txt->installEventFilter(this);
  // Fixed border, but maximizable.
  skin::SetWindowPolicy(*this, {kClientSize, /*maximizable=*/true});
  ConnectHandlers();
  Guarded<&MainWindow::FormCreate>();
}

MainWindow::~MainWindow() {
  if (Form1 == this) Form1 = nullptr;
}

template <void (MainWindow::*Handler)()>
void MainWindow::Guarded() {
  RunGuarded(this, [this] { (this->*Handler)(); });
}

void MainWindow::ConnectHandlers() {
  connect(ui->批量读取, &QPushButton::clicked, this, &MainWindow::批量读取Click);
  connect(ui->Button4, &QPushButton::clicked, this, &MainWindow::Guarded<&MainWindow::Button4Click>);
  connect(ui->Button3, &QPushButton::clicked, this, &MainWindow::Guarded<&MainWindow::Button3Click>);
  connect(ui->Button2, &QPushButton::clicked, this, &MainWindow::Guarded<&MainWindow::Button2Click>);
  connect(ui->Button1, &QPushButton::clicked, this, &MainWindow::Guarded<&MainWindow::Button1Click>);
  connect(ui->Button5, &QPushButton::clicked, this, &MainWindow::Guarded<&MainWindow::Button5Click>);
  connect(ui->Label1, &LinkLabel::clicked, this, &MainWindow::Guarded<&MainWindow::Label1Click>);
  connect(ui->Label2, &LinkLabel::clicked, this, &MainWindow::Guarded<&MainWindow::Label2Click>);
}

// The merge catches its own failures and shows its one message.
void MainWindow::批量读取Click() {
  const WaitCursor wait;
  const MergedView::RunScope run(*view_);
  try {
    RunBatchMerge(WorkFolder, *view_);
  } catch (...) {
    try {
      view_->ShowMergeFailure(std::string(kMergeFailureMessage));
    } catch (...) {
    }
  }
}

void MainWindow::FormCreate() { setWindowTitle(windowTitle() + ui->Edit_Softver->text()); }

void MainWindow::Button4Click() { close(); }

void MainWindow::Button3Click() { OpenWebLink(WebLink::kUpgrade, ui->Edit_Softver->text()); }

void MainWindow::Button2Click() {
  if (ChooseFolder(QStringLiteral("选择存储目录"), QString(), WorkFolder, this)) {
    WorkFolder += '/';
    // "&" would otherwise turn into a shortcut underline in the title.
    QString title = FromUtf8(DisplayPath(WorkFolder));
    title.replace(u'&', QStringLiteral("&&"));
    ui->GroupBox1->setTitle(title);
  }
}

void MainWindow::Button1Click() {
  if (SaveDialog1.Execute(this)) {
    SaveToFile(SaveDialog1.FileName, view_->Text(), CodePageConverter::Ansi());
  }
}

void MainWindow::Button5Click() { OpenWebLink(WebLink::kTextTools, ui->Edit_Softver->text()); }

void MainWindow::Label1Click() { OpenWebLink(WebLink::kQuery, ui->Edit_Softver->text()); }

void MainWindow::Label2Click() { OpenWebLink(WebLink::kShare, ui->Edit_Softver->text()); }

// The window with the frame the platform puts around it, as far as known.
QRect MainWindow::OuterGeometry() const {
  if (const QWindow* handle = windowHandle()) return handle->frameGeometry();
  return frameGeometry();
}

void MainWindow::CentreOnDesktop() {
  QScreen* screen = this->screen();
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect outer = OuterGeometry();
  centred_outer_size_ = outer.size();
  centred_position_ = DesktopCentre(screen->virtualGeometry(), centred_outer_size_);
  if (QWindow* handle = windowHandle()) {
    handle->setFramePosition(centred_position_);
  } else {
    move(centred_position_);
  }
}

// The window is placed by its frame's corner through its native window,
// created for that before it shows, together with its size hints.
void MainWindow::setVisible(bool visible) {
  const bool first = visible && !shown_once_;
  if (first) {
    shown_once_ = true;
    create();
    CentreOnDesktop();
    // The frame that a window manager or a skin puts around the window
    // arrives during or after the show; until it has, the centring follows
    // the outer size.
    frame_pending_ = true;
  }
  QMainWindow::setVisible(visible);
  if (first) {
    framing_.start();
    QCoreApplication::instance()->installEventFilter(this);
    QTimer::singleShot(kFramingTime, this, &MainWindow::EndFraming);
  }
}

void MainWindow::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  // The window manager gives the old geometry back on restore by itself.
  if (event->type() == QEvent::WindowStateChange) EndFraming();
}

void MainWindow::moveEvent(QMoveEvent* event) {
  QMainWindow::moveEvent(event);
  RecentreWhenFramed();
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  RecentreWhenFramed();
}

// The window manager (or the skin) frames and places the window in its own
// time after the show, which the first centring could not know: until the
// user first touches the window, it is centred again by its outer size
// whenever it is found elsewhere.
void MainWindow::RecentreWhenFramed() {
  if (!frame_pending_ || windowState() != Qt::WindowNoState) {
    EndFraming();
    return;
  }
  const QRect outer = OuterGeometry();
  if (outer.size() != centred_outer_size_ || outer.topLeft() != centred_position_) {
    CentreOnDesktop();
  }
}

void MainWindow::EndFraming() {
  frame_pending_ = false;
  framing_.stop();
  QCoreApplication::instance()->removeEventFilter(this);
}

void MainWindow::LayOutControls() {
  const QSize delta = ui->ClientArea->size() - kControlArea;
  for (const Anchor& anchor : anchors_) {
    QRect r = anchor.stored;
    if (anchor.follow & kRight) r.translate(delta.width(), 0);
    if (anchor.follow & kBottom) r.translate(0, delta.height());
    if (anchor.follow & kWider) r.setWidth(std::max(0, r.width() + delta.width()));
    if (anchor.follow & kTaller) r.setHeight(std::max(0, r.height() + delta.height()));
    anchor.widget->setGeometry(r);
  }
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (frame_pending_) {
    const QEvent::Type type = event->type();
    if ((type == QEvent::MouseButtonPress || type == QEvent::NonClientAreaMouseButtonPress ||
         type == QEvent::KeyPress) &&
        watched->isWidgetType() && static_cast<QWidget*>(watched)->window() == this) {
      EndFraming();  // the user has taken over
    }
  }
  if (watched == ui->ClientArea && event->type() == QEvent::Resize) {
    LayOutControls();
  } else if (watched == ui->Memo_Txt && event->type() == QEvent::KeyPress) {
    // A memo that does not want tabs: Tab and Shift+Tab move the focus,
    // Ctrl+Tab types a tab.
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
      const Qt::KeyboardModifiers mods = key->modifiers();
      if (mods & Qt::AltModifier) return false;
      if (mods & Qt::ControlModifier) {
        if (key->key() == Qt::Key_Tab) {
          ui->Memo_Txt->SendScintilla(QsciScintillaBase::SCI_REPLACESEL, uintptr_t{0}, "\t");
          return true;
        }
        return false;
      }
      focusNextPrevChild(key->key() == Qt::Key_Tab && !(mods & Qt::ShiftModifier));
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

}  // namespace loomfold
