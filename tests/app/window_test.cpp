// The main window as a user meets it: layout, caption, placement, border,
// status bar, accessibility, keyboard, links and the commands' wiring.
#include "app/main_window.h"
#include "app/web_links.h"
#include "merge/folder_merge.h"
#include "platform/codepage.h"
#include "app/text_encoding_captions.h"
#include "platform/text_encoding.h"
#include "tests/app/app_test.h"
#include "tests/app/view_text.h"
#include "widgets/desktop_centre.h"
#include "widgets/eliding_combo_box.h"
#include "widgets/link_label.h"
#include "widgets/status_bar.h"

#include <Qsci/qsciscintilla.h>

#include <QAccessible>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFontInfo>
#include <QGroupBox>
#include <QImage>
#include <QComboBox>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QScreen>
#include <QStyleOption>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdlib>
#include <memory>

using loomfold::MainWindow;
using loomfold::test::BoxSeen;
using loomfold::test::ModalAnswer;

namespace {

constexpr auto kVersion = "1.0.20130402";

// The text a control shows as its caption.
QString CaptionOf(QWidget* w) {
  if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
  if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
  if (auto* g = qobject_cast<QGroupBox*>(w)) return g->title();
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
  if (auto* s = qobject_cast<QsciScintilla*>(w)) return s->text();
  if (w->parentWidget() != nullptr && w->parentWidget()->parentWidget() != nullptr) {
    if (auto* tabs = qobject_cast<QTabWidget*>(w->parentWidget()->parentWidget())) {
      return tabs->tabText(tabs->indexOf(w));
    }
  }
  return {};
}

// Receives what the window hands to the desktop's browser.
class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  UrlCatcher() { QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "Open"); }
  ~UrlCatcher() override { QDesktopServices::unsetUrlHandler(QStringLiteral("http")); }
  QStringList opened;
 public slots:
  void Open(const QUrl& url) { opened << url.toString(QUrl::FullyEncoded); }
};

void TypeAndConfirm(QFileDialog* dialog, const QString& text) {
  auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  if (edit == nullptr) {
    dialog->reject();
    return;
  }
  edit->selectAll();
  edit->setText(text);
  QTest::keyClick(edit, Qt::Key_Return);
}

// A tab's style option as the tab bar paints it.
struct TabOption : QTabBar {
  static QStyleOptionTab Of(const QTabBar& bar, int index) {
    QStyleOptionTab option;
    (bar.*&TabOption::initStyleOption)(&option, index);
    return option;
  }
};

// The tab bar as it paints itself over a background of one colour.
QImage PaintedOver(QWidget& widget, QColor background) {
  QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(background);
  widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  return image;
}

// How many pixels of area, outside skip, differ by more than a trace.
int DifferingPixels(const QImage& a, const QImage& b, const QRect& area, const QRect& skip) {
  int differing = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      if (skip.contains(x, y)) continue;
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      if (std::abs(qRed(p) - qRed(q)) > 2 || std::abs(qGreen(p) - qGreen(q)) > 2 ||
          std::abs(qBlue(p) - qBlue(q)) > 2) {
        ++differing;
      }
    }
  }
  return differing;
}

}  // namespace

class WindowTest : public QObject {
  Q_OBJECT

  std::unique_ptr<MainWindow> form_;

  template <typename T = QWidget>
  T* Find(const char* name) const {
    return form_->findChild<T*>(QString::fromUtf8(name));
  }
  // Where the form's client area starts: a skin draws its frame around it.
  QPoint ClientOrigin() const {
    return {form_->contentsMargins().left(), form_->contentsMargins().top()};
  }
  QSize ClientSize() const { return form_->size().shrunkBy(form_->contentsMargins()); }

  // Clicks button and types path into the file dialog it opens, as a user
  // would. A message box that follows is answered and noted in box_seen;
  // dialog_title gets the dialog's caption. True once the dialog was answered.
  [[nodiscard]] bool ClickAndTypeInFileDialog(const char* button, const QString& path,
                                              BoxSeen* box_seen = nullptr,
                                              QString* dialog_title = nullptr) {
    std::unique_ptr<ModalAnswer> box;
    ModalAnswer dialog([&](QWidget* modal) {
      auto* d = qobject_cast<QFileDialog*>(modal);
      if (d == nullptr) return false;
      if (dialog_title != nullptr) *dialog_title = d->windowTitle();
      if (box_seen != nullptr) box = loomfold::test::AnswerMessageBox(*box_seen);
      TypeAndConfirm(d, path);
      return true;
    });
    QTest::mouseClick(Find(button), Qt::LeftButton);
    // A save goes on after the dialog; its box, if any, is answered meanwhile.
    if (!loomfold::test::WaitForRunEnd(*form_)) return false;
    return dialog.Answered();
  }

 private slots:
  void init() {
    form_ = std::make_unique<MainWindow>();
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  }
  void cleanup() {
    form_.reset();
  }

  void layout_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("cls");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("bounds");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("visible");
    const auto row = [](const char* name, const char* cls, const char* parent, QRect bounds,
                        const char* caption, bool visible = true) {
      QTest::newRow(name) << QString::fromUtf8(name) << QString::fromUtf8(cls)
                          << QString::fromUtf8(parent) << bounds << QString::fromUtf8(caption)
                          << visible;
    };
    // "form" is the client area: the central widget, or the window itself for
    // the status bar.
    row("queryLink", "QLabel", "form", {32, 512, 60, 13}, "Ferrowick");
    row("shareLink", "QLabel", "form", {144, 512, 84, 13}, "Tallowmere资源分享");
    row("statusBar", "QStatusBar", "form", {0, 536, 811, 19}, "");
    row("pages", "QTabWidget", "form", {0, 0, 811, 505}, "");
    row("settingsTab", "QWidget", "pages", {}, "软件设置");
    row("viewGroup", "QGroupBox", "settingsTab", {0, 0, 659, 474}, "");
    row("mergedView", "QsciScintilla", "viewGroup", {2, 15, 655, 457}, "");
    row("commandGroup", "QGroupBox", "settingsTab", {659, 0, 144, 474}, "");
    row("chooseFolderButton", "QPushButton", "commandGroup", {6, 22, 123, 25}, "设置路径");
    row("mergeButton", "QPushButton", "commandGroup", {6, 53, 123, 25}, "批量合并");
    row("saveButton", "QPushButton", "commandGroup", {6, 84, 123, 25}, "保存内容");
    row("textToolsButton", "QPushButton", "commandGroup", {6, 115, 123, 25}, "在线多功能文本处理");
    row("versionEdit", "QLineEdit", "commandGroup", {6, 128, 121, 21}, kVersion, false);
    // The text encoding's list at the foot of the column, under its label.
    row("encodingLabel", "QLabel", "commandGroup", {6, 150, 123, 13}, "文本编码");
    row("encodingList", "QComboBox", "commandGroup", {6, 168, 132, 22}, "");
    // The merge's choices under it, in the same column.
    row("orderLabel", "QLabel", "commandGroup", {6, 196, 123, 13}, "排序");
    row("orderList", "QComboBox", "commandGroup", {6, 214, 132, 22}, "");
    row("subfoldersBox", "QCheckBox", "commandGroup", {6, 242, 123, 17}, "包含子文件夹");
    row("fileNamesBox", "QCheckBox", "commandGroup", {6, 263, 123, 17}, "插入文件名");
    row("exitButton", "QPushButton", "form", {649, 506, 75, 25}, "退出");
    row("upgradeButton", "QPushButton", "form", {730, 506, 75, 25}, "免费升级");
  }
  void layout() {
    QFETCH(QString, name);
    QFETCH(QString, cls);
    QFETCH(QString, parent);
    QFETCH(QRect, bounds);
    QFETCH(QString, caption);
    QFETCH(bool, visible);
    QWidget* w = form_->findChild<QWidget*>(name);
    QVERIFY2(w != nullptr, qPrintable(name));
    QVERIFY2(w->inherits(cls.toLatin1().constData()), w->metaObject()->className());
    QCOMPARE(CaptionOf(w), caption);
    QCOMPARE(w->isVisibleTo(form_.get()), visible);

    if (name == QLatin1String("settingsTab")) {
      // The page control's only page, the current one, filling it below its tab.
      auto* tabs = Find<QTabWidget>("pages");
      QCOMPARE(tabs->count(), 1);
      QCOMPARE(tabs->currentWidget(), w);
      QVERIFY(tabs->documentMode());
      const QRect page(w->mapTo(tabs, QPoint(0, 0)), w->size());
      QVERIFY(tabs->rect().contains(page));
      QVERIFY2(page.width() >= 803 && page.height() >= 474, qPrintable(QString::number(page.height())));
      return;
    }
    QRect actual = w->geometry();
    if (parent == QLatin1String("form")) {
      if (qobject_cast<QStatusBar*>(w)) {
        QCOMPARE(w->parentWidget(), form_.get());
        actual.translate(-ClientOrigin());
      } else {
        QCOMPARE(w->parentWidget(), form_->centralWidget());
        QCOMPARE(form_->centralWidget()->geometry(),
                 QRect(ClientOrigin(), QSize(811, 536)));
      }
    } else {
      QCOMPARE(w->parentWidget()->objectName(), parent);
    }
    if (qobject_cast<QLabel*>(w)) {
      // A label sizes itself to its text from its stored corner.
      QCOMPARE(actual.topLeft(), bounds.topLeft());
      QVERIFY(actual.width() >= bounds.width() && actual.height() >= bounds.height());
      QVERIFY(actual.width() >= w->sizeHint().width());
      QVERIFY(actual.height() >= w->sizeHint().height());
    } else {
      QCOMPARE(actual, bounds);
    }
  }

  void theWindow() {
    QCOMPARE(form_->objectName(), QStringLiteral("MainWindow"));
    QCOMPARE(ClientSize(), QSize(811, 555));
    // No folder is chosen yet: the merge reads the program's own folder.
    QCOMPARE(form_->CurrentSession().work_folder.with_slash(), std::string());
    QVERIFY(form_->windowFlags() & Qt::WindowMaximizeButtonHint);
    QVERIFY(form_->windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(form_->windowFlags() & Qt::WindowCloseButtonHint);
    QVERIFY(!form_->windowIcon().isNull());
    const QList<QSize> sizes = QApplication::windowIcon().availableSizes();
    for (const int s : {16, 32, 48, 256}) QVERIFY(sizes.contains(QSize(s, s)));
    QVERIFY(form_->Skin() != nullptr);
    QCOMPARE(form_->Skin()->objectName(), QStringLiteral("SkinEngine"));
    QCOMPARE(form_->Skin()->parent(), form_.get());
    QCOMPARE(form_->Skin()->CurrentOptions().active, qgetenv("LOOMFOLD_TEST_SKIN") != "off");
  }

  void theFont() {
    QCOMPARE(form_->font().pixelSize(), 11);
    const QFontInfo info(form_->font());
    if (!info.family().contains(QLatin1String("CJK"))) {
      QSKIP("fonts-noto-cjk is not installed");
    }
    QCOMPARE(info.family(), QStringLiteral("Noto Sans CJK SC"));
    QCOMPARE(QFontInfo(Find("mergeButton")->font()).pixelSize(), 11);
  }

  void applicationNames() {
    QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("Loomfold"));
    QCOMPARE(QGuiApplication::applicationDisplayName(), QStringLiteral("Loomfold"));
    QCOMPARE(QGuiApplication::desktopFileName(), QStringLiteral("example.loomfold.Loomfold"));
  }

  void qtSpeaksChinese() {
    const QString qm = QLibraryInfo::path(QLibraryInfo::TranslationsPath) +
                       QStringLiteral("/qtbase_zh_CN.qm");
    if (!QFile::exists(qm)) QSKIP("qt6-translations-l10n is not installed");
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));
  }

  // The caption carries the version from the moment the window first shows.
  void captionAtFirstShow() {
    MainWindow fresh;
    QCOMPARE(fresh.windowTitle(), QStringLiteral("Loomfold1.0.20130402"));
    struct ShowWatch : QObject {
      QString title;
      bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Show && title.isNull()) title = static_cast<QWidget*>(o)->windowTitle();
        return false;
      }
    } watch;
    fresh.installEventFilter(&watch);
    fresh.show();
    QVERIFY(QTest::qWaitForWindowExposed(&fresh));
    QCOMPARE(watch.title, QStringLiteral("Loomfold1.0.20130402"));
    QCOMPARE(fresh.windowHandle()->title(), QStringLiteral("Loomfold1.0.20130402"));
  }

  // Centred on the whole desktop (both screens), by the outer size.
  void centredOnTheDesktopAtFirstShow() {
    const QRect desktop = form_->screen()->virtualGeometry();
    QTRY_COMPARE(form_->frameGeometry().topLeft(),
                 loomfold::DesktopCentre(desktop, form_->frameGeometry().size()));
    if (QGuiApplication::screens().size() > 1) {
      // Two screens side by side: the window straddles the seam.
      QVERIFY(form_->frameGeometry().left() < 0 && form_->frameGeometry().right() > 0);
    }
    // Once the user has taken the window (a click, say), it stays where it is
    // put, and later shows keep the position.
    QTest::mouseClick(Find("statusBar"), Qt::LeftButton);
    const QPoint moved = form_->pos() + QPoint(40, 30);
    form_->move(moved);
    form_->hide();
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    QCOMPARE(form_->pos(), moved);
  }

  // Not resizable by dragging: no size but the client size fits the steps
  // a window manager is given; yet maximizable, growing the view.
  void fixedBorderButMaximizable() {
    QCOMPARE(form_->minimumSize(), QSize(811, 555).grownBy(form_->contentsMargins()));
    QCOMPARE(form_->baseSize(), form_->size());
    QVERIFY(form_->sizeIncrement().width() > 10000 && form_->sizeIncrement().height() > 10000);

    // Where the user put it (the offscreen platform misplaces windows
    // restored at negative coordinates).
    QTest::mouseClick(Find("statusBar"), Qt::LeftButton);
    form_->move(100, 120);
    QTRY_COMPARE(form_->pos(), QPoint(100, 120));
    const QRect normal = form_->geometry();
    auto* editor = Find("mergedView");
    auto* command_group = Find("commandGroup");
    auto* client = form_->centralWidget();
    const auto right = [client](QWidget* w) {
      return client->width() - w->mapTo(client, QPoint(w->width(), 0)).x();
    };
    const auto bottom = [client](QWidget* w) {
      return client->height() - w->mapTo(client, QPoint(0, w->height())).y();
    };
    QWidget* followers[] = {Find("upgradeButton"), Find("exitButton"), Find("queryLink"), Find("shareLink"),
                            command_group, Find("chooseFolderButton"), Find("mergeButton")};
    std::vector<int> rights, bottoms, lefts;
    for (QWidget* w : followers) {
      rights.push_back(right(w));
      bottoms.push_back(bottom(w));
      lefts.push_back(w->mapTo(client, QPoint(0, 0)).x());
    }

    form_->showMaximized();
    QTRY_VERIFY(form_->isMaximized());
    QTRY_VERIFY(form_->width() > 1000);
    // No limit of the window's own is left (a skin may keep its frame's).
    QVERIFY(form_->minimumSize().width() < 100 && form_->minimumSize().height() < 100);
    QCOMPARE(form_->sizeIncrement(), QSize(0, 0));
    const int grown_w = client->width() - 811, grown_h = client->height() - 536;
    QVERIFY(grown_w > 0 && grown_h > 0);
    QCOMPARE(editor->size(), QSize(655 + grown_w, 457 + grown_h));
    QCOMPARE(Find("pages")->size(), QSize(811 + grown_w, 505 + grown_h));
    QCOMPARE(right(Find("upgradeButton")), rights[0]);
    QCOMPARE(right(Find("exitButton")), rights[1]);
    QCOMPARE(bottom(Find("upgradeButton")), bottoms[0]);
    QCOMPARE(bottom(Find("queryLink")), bottoms[2]);
    QCOMPARE(Find("queryLink")->mapTo(client, QPoint(0, 0)).x(), lefts[2]);
    QCOMPARE(right(command_group), rights[4]);
    QCOMPARE(right(Find("chooseFolderButton")), rights[5]);
    QCOMPARE(right(Find("mergeButton")), rights[6]);
    QCOMPARE(Find<loomfold::StatusBar>("statusBar")->Panel(1)->geometry().right(),
             Find("statusBar")->width() - 1);

    form_->showNormal();
    QTRY_VERIFY(!form_->isMaximized());
    QTRY_COMPARE(form_->geometry(), normal);
    QCOMPARE(ClientSize(), QSize(811, 555));
    QCOMPARE(editor->size(), QSize(655, 457));
    QCOMPARE(form_->minimumSize(), QSize(811, 555).grownBy(form_->contentsMargins()));
    QVERIFY(form_->sizeIncrement().width() > 10000);
  }

  void statusBarPanels() {
    auto* bar = Find<loomfold::StatusBar>("statusBar");
    QVERIFY(bar != nullptr);
    QCOMPARE(form_->statusBar(), bar);
    QCOMPARE(bar->Panel(0)->geometry(), QRect(0, 0, 300, 19));
    QCOMPARE(bar->Panel(1)->geometry(), QRect(300, 0, 511, 19));
    QCOMPARE(bar->PanelText(0), QString());
    QCOMPARE(bar->PanelText(1), QString());
    QVERIFY(!bar->isSizeGripEnabled());
  }

  void theView() {
    auto* editor = form_->findChild<QsciScintilla*>(QStringLiteral("mergedView"));
    QVERIFY(editor != nullptr);
    QCOMPARE(editor->parentWidget(), Find("viewGroup"));
    QVERIFY(!editor->isReadOnly());
    QVERIFY(editor->isUtf8());
    QCOMPARE(editor->eolMode(), QsciScintilla::EolWindows);
    QCOMPARE(editor->wrapMode(), QsciScintilla::WrapNone);
    QVERIFY(editor->lexer() == nullptr);
    QCOMPARE(editor->margins(), 0);
    QCOMPARE(editor->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(editor->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QVERIFY(editor->horizontalScrollBar()->isVisible());
    QVERIFY(editor->verticalScrollBar()->isVisible());
    QCOMPARE(editor->length(), 0);
  }

  // Every control keeps its Chinese caption as its accessible name.
  void accessibleNames_data() {
    QTest::addColumn<QString>("name");
    for (const char* n : {"queryLink", "shareLink", "saveButton", "chooseFolderButton", "upgradeButton", "exitButton", "textToolsButton",
                          "mergeButton"}) {
      QTest::newRow(n) << QString::fromUtf8(n);
    }
  }
  void accessibleNames() {
    QFETCH(QString, name);
    QWidget* w = form_->findChild<QWidget*>(name);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    QVERIFY(a != nullptr);
    QCOMPARE(a->text(QAccessible::Name), CaptionOf(w));
    QVERIFY(a->actionInterface() != nullptr);
    QVERIFY(a->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
  }
  // The text encoding's list is named by its label, and offers its choices.
  void accessibleEncodingList() {
    QWidget* list = Find("encodingList");
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(list);
    QVERIFY(a != nullptr);
    QCOMPARE(a->role(), QAccessible::ComboBox);
    // Qt on Linux names a combo box by its value and tells its label by a
    // relation, which screen readers read with it.
    QCOMPARE(list->accessibleName(), QStringLiteral("文本编码"));
    QCOMPARE(Find<QLabel>("encodingLabel")->buddy(), list);
    bool labelled = false;
    for (const auto& [other, relation] : a->relations(QAccessible::Label)) {
      labelled = labelled || (other->object() == Find("encodingLabel") &&
                              other->text(QAccessible::Name) == QStringLiteral("文本编码"));
    }
    QVERIFY(labelled);
    QCOMPARE(static_cast<QComboBox*>(list)->count(), 4);
  }
  void accessibleTab() {
    auto* bar = Find<QTabWidget>("pages")->tabBar();
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(bar);
    QVERIFY(a != nullptr && a->childCount() >= 1);
    QCOMPARE(a->child(0)->text(QAccessible::Name), QStringLiteral("软件设置"));
  }
  void accessibleLinkPress() {
    UrlCatcher urls;
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(Find("shareLink"));
    QCOMPARE(a->role(), QAccessible::Link);
    a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(urls.opened, QStringList{loomfold::WebLinkAddress(loomfold::WebLink::kShare,
                                                               QString::fromLatin1(kVersion))});
  }

  // Every caption in the button column fits its width at scale 1: the
  // labels and check boxes the column's 123 pixels, each closed list's text
  // its field, whatever the system's code page.
  void captionsFitTheColumn() {
    constexpr int kColumn = 123;
    for (const char* name : {"encodingLabel", "orderLabel", "subfoldersBox", "fileNamesBox"}) {
      QWidget* w = Find(name);
      QVERIFY2(w->sizeHint().width() <= kColumn, name);
    }
    for (const char* name : {"encodingList", "orderList"}) {
      auto* list = Find<QComboBox>(name);
      QStyleOptionComboBox option;
      option.initFrom(list);
      option.editable = false;
      const QRect field = list->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                        QStyle::SC_ComboBoxEditField, list);
      QStringList closed;
      for (int i = 0; i < list->count(); ++i) {
        const QVariant text = list->itemData(i, loomfold::ElidingComboBox::kClosedTextRole);
        closed << (text.isValid() ? text.toString() : list->itemText(i));
      }
      if (list->objectName() == QLatin1String("encodingList")) {
        for (const loomfold::CodePageTable& table : loomfold::SupportedCodePages()) {
          closed << QString::fromStdString(loomfold::TextEncodingShortCaption(
              loomfold::TextEncodingChoice::kSystemCodePage, table.code_page));
        }
      }
      for (const QString& text : closed) {
        QVERIFY2(list->fontMetrics().horizontalAdvance(text) <= field.width(),
                 qPrintable(text + QStringLiteral(" in ") + QString::number(field.width())));
      }
    }
  }

  // The merge's choices: the list named by its label, the boxes by their text.
  void accessibleMergeChoices() {
    QWidget* list = Find("orderList");
    QCOMPARE(list->accessibleName(), QStringLiteral("排序"));
    QCOMPARE(Find<QLabel>("orderLabel")->buddy(), list);
    for (const char* name : {"subfoldersBox", "fileNamesBox"}) {
      QAccessibleInterface* a = QAccessible::queryAccessibleInterface(Find(name));
      QVERIFY(a != nullptr);
      QCOMPARE(a->role(), QAccessible::CheckBox);
      QCOMPARE(a->text(QAccessible::Name), CaptionOf(Find(name)));
    }
  }

  // Merge, save, set folder, (hidden edit), online tools, then the
  // page control and the buttons below it.
  void tabOrder() {
    auto* tabs = Find<QTabWidget>("pages");
    QStringList chain;
    QWidget* start = tabs->tabBar();
    QWidget* w = start;
    do {
      if ((w->focusPolicy() & Qt::TabFocus) && w->focusProxy() == nullptr &&
          w->isVisibleTo(form_.get()) && w->isEnabled() &&
          w->window() == form_.get()) {
        chain << (w == tabs->tabBar() ? QStringLiteral("pages") : w->objectName());
      }
      w = w->nextInFocusChain();
    } while (w != start && chain.size() < 50);
    const QStringList expected{"pages",         "mergedView",         QStringLiteral("mergeButton"),
                               "saveButton",    "chooseFolderButton", "textToolsButton",
                               "upgradeButton", "exitButton",         "encodingList",
                               "orderList",     "subfoldersBox",      "fileNamesBox"};
    QCOMPARE(chain.join(u','), expected.join(u','));
    // The hidden edit keeps its place between set folder and online tools.
    QCOMPARE(Find("chooseFolderButton")->nextInFocusChain(), Find("versionEdit"));
  }

  // Tab and Shift+Tab leave the editor as in a Windows edit control that does not want tabs;
  // Ctrl+Tab types one.
  void tabKeyInTheEditor() {
    auto* editor = Find<QsciScintilla>("mergedView");
    form_->activateWindow();
    editor->setFocus();
    QTRY_VERIFY(editor->hasFocus());
    QTest::keyClick(editor, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), Find("mergeButton"));
    editor->setFocus();
    QTest::keyClick(editor, Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), Find<QTabWidget>("pages")->tabBar());
    editor->setFocus();
    QTest::keyClick(editor, Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(editor->text(), QStringLiteral("\t"));
    QCOMPARE(QApplication::focusWidget(), editor);
  }

  void links_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("link");
    QTest::newRow("upgradeButton") << "upgradeButton" << int(loomfold::WebLink::kUpgrade);
    QTest::newRow("textToolsButton") << "textToolsButton" << int(loomfold::WebLink::kTextTools);
    QTest::newRow("queryLink") << "queryLink" << int(loomfold::WebLink::kQuery);
    QTest::newRow("shareLink") << "shareLink" << int(loomfold::WebLink::kShare);
  }
  // Each control opens its link with the version that the hidden edit holds
  // at the moment of the click.
  void links() {
    QFETCH(QString, control);
    QFETCH(int, link);
    UrlCatcher urls;
    QWidget* w = form_->findChild<QWidget*>(control);
    QTest::mouseClick(w, Qt::LeftButton);
    Find<QLineEdit>("versionEdit")->setText(QStringLiteral("2.0"));
    QTest::mouseClick(w, Qt::LeftButton);
    const auto which = static_cast<loomfold::WebLink>(link);
    QCOMPARE(urls.opened, (QStringList{loomfold::WebLinkAddress(which, QString::fromLatin1(kVersion)),
                                       loomfold::WebLinkAddress(which, QStringLiteral("2.0"))}));
  }

  void linkLabelFeel() {
    UrlCatcher urls;
    auto* label = Find<QLabel>("queryLink");
    QCOMPARE(label->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(Find<QLabel>("shareLink")->cursor().shape(), Qt::PointingHandCursor);
    QVERIFY(!label->font().underline());
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), label->mapToGlobal(QPointF(5, 5)));
    QCoreApplication::sendEvent(label, &enter);
    QVERIFY(label->font().underline());
    QCOMPARE(label->font().pixelSize(), 11);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(label, &leave);
    QVERIFY(!label->font().underline());
    // A right click, or a left press released outside, opens nothing.
    QTest::mouseClick(label, Qt::RightButton);
    QTest::mousePress(label, Qt::LeftButton, {}, QPoint(3, 3));
    QTest::mouseRelease(label, Qt::LeftButton, {}, QPoint(label->width() + 20, 3));
    QCOMPARE(urls.opened, QStringList());
  }

  void exitButtonClosesTheWindow() {
    QTest::mouseClick(Find("exitButton"), Qt::LeftButton);
    QVERIFY(!form_->isVisible());
  }

  // Set folder: the chosen folder, with "/" appended, becomes the work folder
  // and the caption above the view.
  void setFolder() {
    QTemporaryDir dir;
    const QString pick = dir.filePath(QStringLiteral("选 a&b"));
    QVERIFY(QDir().mkpath(pick));
    QString title;
    QVERIFY(ClickAndTypeInFileDialog("chooseFolderButton", pick, nullptr, &title));
    QCOMPARE(title, QStringLiteral("选择存储目录"));
    QCOMPARE(form_->CurrentSession().work_folder.with_slash(), loomfold::test::Native(pick) + "/");
    auto* group = Find<QGroupBox>("viewGroup");
    QCOMPARE(QAccessible::queryAccessibleInterface(group)->text(QAccessible::Name), pick + "/");

    // Cancelled: nothing changes.
    ModalAnswer cancel([](QWidget* modal) {
      auto* d = qobject_cast<QFileDialog*>(modal);
      if (d != nullptr) d->reject();
      return d != nullptr;
    });
    QTest::mouseClick(Find("chooseFolderButton"), Qt::LeftButton);
    QVERIFY(cancel.Answered());
    QCOMPARE(form_->CurrentSession().work_folder.with_slash(), loomfold::test::Native(pick) + "/");
    QCOMPARE(QAccessible::queryAccessibleInterface(group)->text(QAccessible::Name), pick + "/");
  }

  // Save: the view's text goes to the chosen file.
  void saveWritesTheViewsText() {
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("out.txt"));
    auto* editor = Find<QsciScintilla>("mergedView");
    loomfold::test::AppendViewText(*form_, "a1\r\na2\r\n\r\nb1\r\n\r\n");
    QVERIFY(ClickAndTypeInFileDialog("saveButton", target));
    QFile saved(target);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), QByteArray("a1\r\na2\r\n\r\nb1\r\n\r\n"));
    QCOMPARE(editor->length(), 16);
  }

  // A save that fails shows its error in the error box, and the program goes on.
  void failingSaveShowsTheErrorBox() {
    QTemporaryDir dir;
    const QString plain = dir.filePath(QStringLiteral("plain.txt"));
    QVERIFY(loomfold::test::WriteFile(plain, "x"));
    const QString target = plain + QStringLiteral("/out.txt");  // a folder that is a file
    form_->activateWindow();
    BoxSeen seen;
    QVERIFY(ClickAndTypeInFileDialog("saveButton", target, &seen));
    QVERIFY(seen.shown);
    QCOMPARE(seen.caption, QStringLiteral("Loomfold"));
    QCOMPARE(seen.icon, QMessageBox::Critical);
    QCOMPARE(seen.buttons.size(), 1);
    QVERIFY(seen.text.startsWith(QStringLiteral("Cannot create file \"") + target + "\". "));
    QVERIFY(seen.text.endsWith(QLatin1Char('.')));
    QVERIFY(seen.application_modal);
    QVERIFY(seen.parent == form_.get());
    QVERIFY(form_->isVisible());
    QVERIFY(!QFile::exists(target));
  }

  // A path reaches the error box as the user typed it: none of it is taken
  // as markup, so "<b>no</b>" shows its tags and no bold "no".
  void errorBoxShowsThePathAsTyped_data() {
    QTest::addColumn<QString>("folder");
    QTest::newRow("tags") << QStringLiteral("<b>no</b>");
    QTest::newRow("entity") << QStringLiteral("&lt;i&gt;x");
    QTest::newRow("ampersand") << QStringLiteral("a&b");
  }
  void errorBoxShowsThePathAsTyped() {
    QFETCH(QString, folder);
    QTemporaryDir dir;
    const QString target = dir.filePath(folder) + QStringLiteral("/x.txt");  // its folder is missing
    form_->activateWindow();
    BoxSeen seen;
    QVERIFY(ClickAndTypeInFileDialog("saveButton", target, &seen));
    QVERIFY(seen.shown);
    const QString expected =
        QStringLiteral("Cannot create file \"%1\". No such file or directory.").arg(target);
    QCOMPARE(seen.text, expected);
    QCOMPARE(seen.shown_text, expected);
    QCOMPARE(seen.text_format, Qt::PlainText);
  }

  // The chosen folder shows above the view as it is named: no markup, and an
  // "&" is no shortcut marker.
  void folderCaptionShowsTheFolderAsTyped_data() {
    QTest::addColumn<QString>("folder");
    QTest::newRow("tags") << QStringLiteral("<i>x</i>");
    QTest::newRow("ampersand") << QStringLiteral("a&b");
    QTest::newRow("two ampersands") << QStringLiteral("&&");
    QTest::newRow("entity") << QStringLiteral("&lt;b&gt;");
  }
  void folderCaptionShowsTheFolderAsTyped() {
    QFETCH(QString, folder);
    QTemporaryDir dir;
    const QString pick = dir.filePath(folder);
    QVERIFY(QDir().mkpath(pick));
    QVERIFY(ClickAndTypeInFileDialog("chooseFolderButton", pick));
    QCOMPARE(form_->CurrentSession().work_folder.with_slash(), loomfold::test::Native(pick) + "/");
    auto* group = Find<QGroupBox>("viewGroup");
    QCOMPARE(QAccessible::queryAccessibleInterface(group)->text(QAccessible::Name), pick + "/");
  }

  // Every label of the window shows its text as it stands, never as markup.
  void labelsArePlainText() {
    const QList<QLabel*> labels = form_->findChildren<QLabel*>();
    QVERIFY(labels.size() >= 4);  // the two links and the two status panels at least
    for (const QLabel* label : labels) {
      QVERIFY2(label->textFormat() == Qt::PlainText,
               qPrintable(label->objectName() + QLatin1Char(' ') + label->text()));
    }
  }

  // The page's tab is a push button in the ordinary look too, held down as
  // the page shown: its pixels are a button's bevel, not a tab's shape.
  void settingsTabIsDrawnAsAButton() {
    // With the skin on, the skin draws the tab; once it lets go the ordinary
    // look must be a button as well.
    loomfold::skin::Options plain_look = form_->Skin()->CurrentOptions();
    plain_look.active = false;
    form_->Skin()->SetOptions(plain_look);
    QVERIFY(!form_->Skin()->Skinning());
    auto* bar = Find<QTabWidget>("pages")->tabBar();
    Find("mergedView")->setFocus();
    QTRY_VERIFY(!bar->hasFocus());
    QCOMPARE(bar->count(), 1);
    QCOMPARE(bar->currentIndex(), 0);

    const QColor background(255, 0, 255);
    const QImage painted = PaintedOver(*bar, background);
    const QStyleOptionTab tab = TabOption::Of(*bar, 0);
    QVERIFY(tab.state & QStyle::State_Selected);
    QStyle* plain = QApplication::style();
    const QRect text = plain->subElementRect(QStyle::SE_TabBarTabText, &tab, bar).adjusted(-3, -3, 3, 3);

    QImage button(painted.size(), painted.format());
    button.fill(background);
    {
      QStyleOptionButton bevel;
      bevel.QStyleOption::operator=(tab);
      bevel.state &= ~(QStyle::State_Selected | QStyle::State_Raised);
      bevel.state |= QStyle::State_Sunken | QStyle::State_On;
      QPainter painter(&button);
      plain->drawPrimitive(QStyle::PE_PanelButtonCommand, &bevel, &painter, bar);
    }
    QImage ordinary_tab(painted.size(), painted.format());
    ordinary_tab.fill(background);
    {
      QPainter painter(&ordinary_tab);
      plain->drawControl(QStyle::CE_TabBarTabShape, &tab, &painter, bar);
    }
    const QRect area = tab.rect & painted.rect();
    const int compared = area.width() * area.height() - (text & area).width() * (text & area).height();
    QVERIFY(compared > 200);
    QCOMPARE(DifferingPixels(painted, button, area, text), 0);
    QVERIFY2(DifferingPixels(painted, ordinary_tab, area, text) > compared / 10,
             "the tab looks like an ordinary tab");
    // Nothing else on the bar: no base line joins the button to the page.
    const QRect beside(area.right() + 1, 0, bar->width() - area.right() - 1, bar->height());
    QCOMPARE(DifferingPixels(painted, button, beside, QRect()), 0);
  }

  // Merge the worked example's two files and save at once through the
  // window's buttons: the file holds its 16 bytes, and nothing else.
  void savingRightAfterTheWorkedExampleGivesItsSixteenBytes() {
    const unsigned code_page = loomfold::CodePageConverter::Ansi().code_page();
    if (code_page != 874 && (code_page < 1250 || code_page > 1258)) {
      QSKIP("needs a single-byte ANSI code page (the test registration names 1252)");
    }
    QTemporaryDir dir;
    QVERIFY(loomfold::test::WriteFile(dir.filePath(QStringLiteral("a.txt")), "a1\r\na2\r\n"));
    QVERIFY(loomfold::test::WriteFile(dir.filePath(QStringLiteral("b.txt")), "b1\r\n"));
    form_->CurrentSession().work_folder =
        loomfold::WorkFolder::FromUser(loomfold::test::Native(dir.path()));
    QTest::mouseClick(Find("mergeButton"), Qt::LeftButton);
    QVERIFY(loomfold::test::WaitForRunEnd(*form_));
    const QString target = dir.filePath(QStringLiteral("saved.txt"));
    QVERIFY(ClickAndTypeInFileDialog("saveButton", target));
    QFile saved(target);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), QByteArray("a1\r\na2\r\n\r\nb1\r\n\r\n"));
    QCOMPARE(saved.size(), 16);
  }
};

LOOMFOLD_APP_TEST_MAIN(WindowTest)
#include "window_test.moc"
