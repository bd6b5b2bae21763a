// A window laid out like Loomfold's main window, for testing the skin on its
// own: the same kinds of controls at the same places, a client area of
// 811 x 555 held by the same window policy (fixed client size, maximizable),
// owning a skin engine.
#pragma once

#include "skin/skin_engine.h"
#include "skin/window_policy.h"

#include <Qsci/qsciscintilla.h>

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QWindowStateChangeEvent>

namespace loomfold::skin::testing {

class StandInWindow : public QMainWindow {
 public:
  // The size of the client area alone; the margins around it come on top, so the whole window may
  // be larger.
  static constexpr QSize kClientSize{811, 555};

  explicit StandInWindow(bool with_skin = true) {
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QStringLiteral("Loomfold1.0.20130402"));
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("ClientArea"));
    setCentralWidget(client);
    auto* pages = new QTabWidget(client);
    pages->setObjectName(QStringLiteral("pages"));
    pages->setDocumentMode(false);
    pages->setGeometry(0, 0, 811, 505);
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("settingsTab"));
    pages->addTab(page, QStringLiteral("软件设置"));
    auto* view_group = new QGroupBox(page);
    view_group->setObjectName(QStringLiteral("viewGroup"));
    view_group->setGeometry(0, 0, 659, 474);
    editor = new QsciScintilla(view_group);
    editor->setObjectName(QStringLiteral("mergedView"));
    editor->setGeometry(2, 15, 655, 457);
    editor->setText(QStringLiteral("第一行\r\n第二行 text\r\n").repeated(60));
    auto* command_group = new QGroupBox(page);
    command_group->setObjectName(QStringLiteral("commandGroup"));
    command_group->setGeometry(659, 0, 144, 474);
    const struct {
      const char* name;
      const char* text;
      int top;
    } column[] = {{"chooseFolderButton", "设置路径", 22}, {"mergeButton", "批量合并", 53},
                  {"saveButton", "保存内容", 84}, {"textToolsButton", "在线多功能文本处理", 115}};
    for (const auto& b : column) {
      auto* button = new QPushButton(QString::fromUtf8(b.text), command_group);
      button->setObjectName(QString::fromUtf8(b.name));
      button->setGeometry(6, b.top, 123, 25);
    }
    auto* edit = new QLineEdit(QStringLiteral("1.0.20130402"), command_group);
    edit->setObjectName(QStringLiteral("versionEdit"));
    edit->setGeometry(6, 128, 121, 21);
    edit->hide();
    auto* exit = new QPushButton(QStringLiteral("退出"), client);
    exit->setObjectName(QStringLiteral("exitButton"));
    exit->setGeometry(649, 506, 75, 25);
    auto* upgrade = new QPushButton(QStringLiteral("免费升级"), client);
    upgrade->setObjectName(QStringLiteral("upgradeButton"));
    upgrade->setGeometry(730, 506, 75, 25);
    auto* query_link = new QLabel(QStringLiteral("Ferrowick"), client);
    query_link->setObjectName(QStringLiteral("queryLink"));
    query_link->setGeometry(32, 512, 60, 13);
    auto* share_link = new QLabel(QStringLiteral("Tallowmere资源分享"), client);
    share_link->setObjectName(QStringLiteral("shareLink"));
    share_link->setGeometry(144, 512, 120, 13);
    statusBar()->setObjectName(QStringLiteral("statusBar"));
    statusBar()->setFixedHeight(19);
    statusBar()->setSizeGripEnabled(false);
    auto* panel0 = new QLabel(QStringLiteral("共读取:3个TXT文件"));
    panel0->setMinimumWidth(300);
    statusBar()->addWidget(panel0);
    statusBar()->addWidget(new QLabel(QStringLiteral("共:120行")), 1);
    resize(kClientSize);
    SetWindowPolicy(*this, {kClientSize, /*maximizable=*/true});
    if (with_skin) skin = new SkinEngine(this);
  }

  SkinEngine* skin = nullptr;
  QsciScintilla* editor = nullptr;

 protected:
  // The offscreen platform does not always give the old geometry back after
  // maximizing; the window manager of a desktop does.
  void changeEvent(QEvent* event) override {
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange) return;
    // oldState is the state being left, so this applies only to a window that was maximized until
    // now.
    if (static_cast<QWindowStateChangeEvent*>(event)->oldState() & Qt::WindowMaximized) {
      // The correction waits for the event loop, after the current state change has been handled.
      // With this as the context object, the call is dropped if the window is destroyed first.
      QTimer::singleShot(0, this, [this] {
        // Margins of 4 on each side, for example, would turn 811 x 555 into 819 x 563.
        const QSize normal = kClientSize.grownBy(contentsMargins());
        // The state is read again when the timer fires, since the window may be minimized or
        // maximized again by then, and its size must not be touched in that case.
        if (windowState() == Qt::WindowNoState && size() != normal) resize(normal);
      });
    }
  }
};

}  // namespace loomfold::skin::testing
