// The merged view edits as a Windows edit control does: its context menu (items,
// order, states, effects, what a screen reader is told, where it opens) and
// which of the editor's keys are kept or gone. A bare editor configured as
// the main window configures its view.
#include "tests/app/app_test.h"
#include "widgets/plain_editing.h"

#include <Qsci/qsciscintilla.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPointer>
#include <QStandardPaths>
#include <QStringList>
#include <QWheelEvent>

#include <memory>

namespace {

const QStringList kItemTexts = {QStringLiteral("撤消(&U)"),
                                QString(),
                                QStringLiteral("剪切(&T)"),
                                QStringLiteral("复制(&C)"),
                                QStringLiteral("粘贴(&P)"),
                                QStringLiteral("删除(&D)"),
                                QString(),
                                QStringLiteral("全选(&A)")};
// What a screen reader reads: the texts without the mnemonic marks.
const QStringList kItemNames = {QStringLiteral("撤消(U)"),
                                QString(),
                                QStringLiteral("剪切(T)"),
                                QStringLiteral("复制(C)"),
                                QStringLiteral("粘贴(P)"),
                                QStringLiteral("删除(D)"),
                                QString(),
                                QStringLiteral("全选(A)")};

// "  alpha beta" CR LF "gamma" CR LF: alpha is 2..7, beta 8..12, the first
// line break 12..14, gamma 14..19, the text 21 bytes long.
const QString kText = QStringLiteral("  alpha beta\r\ngamma\r\n");

}  // namespace

class PlainEditingTest : public QObject {
  Q_OBJECT

  std::unique_ptr<QsciScintilla> editor_;

  QsciScintilla& Editor() { return *editor_; }
  long Send(unsigned int message, unsigned long w = 0, long l = 0) {
    return editor_->SendScintilla(message, w, l);
  }
  void Select(long anchor, long caret) { Send(QsciScintillaBase::SCI_SETSEL, anchor, caret); }
  long Anchor() { return Send(QsciScintillaBase::SCI_GETANCHOR); }
  long Caret() { return Send(QsciScintillaBase::SCI_GETCURRENTPOS); }
  bool Overtype() { return Send(QsciScintillaBase::SCI_GETOVERTYPE) != 0; }

  static QMenu* OpenMenu() { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }

  // The caret's point in the viewport, taken from the editor directly.
  QPoint CaretPoint() {
    const long position = Caret();
    const long line =
        Send(QsciScintillaBase::SCI_LINEFROMPOSITION, static_cast<unsigned long>(position));
    return {static_cast<int>(Send(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0, position)),
            static_cast<int>(
                Send(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0, position) +
                Send(QsciScintillaBase::SCI_TEXTHEIGHT, static_cast<unsigned long>(line)))};
  }

  // Through the window, as the platform delivers it, so that Qt turns the
  // press into a context menu request.
  QMenu* RightClick(QPoint at = QPoint(120, 40)) {
    QTest::mouseClick(editor_->windowHandle(), Qt::RightButton, Qt::NoModifier,
                      editor_->viewport()->mapTo(editor_.get(), at));
    return OpenMenu();
  }

  static void CloseMenu() {
    if (QMenu* menu = OpenMenu()) {
      menu->close();
      QTest::qWait(0);
    }
    QTRY_VERIFY(QApplication::activePopupWidget() == nullptr);
  }

  static QStringList Texts(QMenu& menu) {
    QStringList texts;
    for (QAction* action : menu.actions())
      texts << (action->isSeparator() ? QString() : action->text());
    return texts;
  }

  // One character per item in menu order, separators left out: 1 enabled, 0 not.
  static QString EnabledStates(QMenu& menu) {
    QString states;
    for (QAction* action : menu.actions()) {
      if (!action->isSeparator())
        states += action->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
    }
    return states;
  }

  // Puts the text in the editor as the user's starting point: no undo step.
  void Start(const QString& text) {
    editor_->setText(text);
    editor_->SendScintilla(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
  }

 private slots:
  void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

  void init() {
    editor_ = std::make_unique<QsciScintilla>();
    loomfold::ConfigurePlainEditor(*editor_, QApplication::font());
    editor_->setGeometry(40, 40, 400, 300);
    editor_->show();
    QVERIFY(QTest::qWaitForWindowExposed(editor_.get()));
    editor_->activateWindow();
    editor_->setFocus();
    QApplication::clipboard()->clear();
  }

  void cleanup() {
    CloseMenu();
    editor_.reset();
  }

  void installingTwiceChangesNothing() {
    loomfold::InstallPlainEditing(Editor());
    Start(kText);
    QMenu* menu = RightClick();
    QVERIFY(menu != nullptr);
    QCOMPARE(editor_->findChildren<QMenu*>().size(), 1);
    QTest::keyClick(editor_.get(), Qt::Key_Home);
    QCOMPARE(Caret(), 0L);
  }

  void menuItemsAndStates_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("caret");
    QTest::addColumn<QString>("typed");      // typed at the caret before the menu opens
    QTest::addColumn<QString>("clipboard");  // null: empty clipboard
    QTest::addColumn<QString>("enabled");    // 撤消 剪切 复制 粘贴 删除 全选

    QTest::newRow("empty text") << QString() << 0 << 0 << QString() << QString() << "000000";
    QTest::newRow("empty text, text on the clipboard") << QString() << 0 << 0 << QString() << "clip"
                                                       << "000100";
    QTest::newRow("text without selection")
        << kText << 3 << 3 << QString() << QString() << "000001";
    QTest::newRow("text without selection, text on the clipboard")
        << kText << 3 << 3 << QString() << "clip"
        << "000101";
    QTest::newRow("selection") << kText << 2 << 7 << QString() << QString() << "011011";
    QTest::newRow("selection, text on the clipboard") << kText << 2 << 7 << QString() << "clip"
                                                      << "011111";
    QTest::newRow("backward selection") << kText << 7 << 2 << QString() << "clip"
                                        << "011111";
    QTest::newRow("all selected") << kText << 0 << 21 << QString() << "clip"
                                  << "011110";
    QTest::newRow("all selected backwards")
        << kText << 21 << 0 << QString() << QString() << "011010";
    QTest::newRow("after an edit") << kText << 3 << 3 << "x" << QString() << "100001";
    QTest::newRow("after typing into an empty text") << QString() << 0 << 0 << "x"
                                                     << "clip"
                                                     << "100101";
    QTest::newRow("empty clipboard text counts as text") << kText << 3 << 3 << QString() << ""
                                                         << "000101";
  }

  void menuItemsAndStates() {
    QFETCH(QString, text);
    QFETCH(int, anchor);
    QFETCH(int, caret);
    QFETCH(QString, typed);
    QFETCH(QString, clipboard);
    QFETCH(QString, enabled);
    Start(text);
    Select(anchor, caret);
    if (!typed.isEmpty()) QTest::keyClicks(editor_.get(), typed);
    if (!clipboard.isNull()) QApplication::clipboard()->setText(clipboard);

    QPointer<QMenu> menu = RightClick();
    QVERIFY(menu != nullptr);
    QCOMPARE(menu->objectName(), QStringLiteral("EditContextMenu"));
    QCOMPARE(menu->parentWidget(), editor_.get());
    QCOMPARE(Texts(*menu), kItemTexts);
    QCOMPARE(EnabledStates(*menu), enabled);
    // Opening the menu keeps the selection.
    if (typed.isEmpty()) {
      QCOMPARE(Anchor(), long{anchor});
      QCOMPARE(Caret(), long{caret});
    }
    // The editor's own menu does not open besides ours.
    QCOMPARE(editor_->findChildren<QMenu*>().size(), 1);
    // Left to Qt's style, skin or no skin.
    QCOMPARE(menu->style(), QApplication::style());
    QVERIFY(!menu->property("_loomfold_skinned").toBool());
    CloseMenu();
    QTRY_VERIFY(menu.isNull());  // each opening builds the menu anew
  }

  void itemEffects_data() {
    QTest::addColumn<int>("mnemonic");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("caret");
    QTest::addColumn<QString>("clipboard");

    // Each starts from kText with alpha selected, "clip" on the clipboard,
    // and a typed "x" undone by 撤消 (and only there).
    QTest::newRow("撤消") << int{Qt::Key_U} << kText << 2 << 2 << "clip";
    QTest::newRow("剪切") << int{Qt::Key_T} << QStringLiteral("   beta\r\ngamma\r\n") << 2 << 2
                          << "alpha";
    QTest::newRow("复制") << int{Qt::Key_C} << kText << 2 << 7 << "alpha";
    QTest::newRow("粘贴") << int{Qt::Key_P} << QStringLiteral("  clip beta\r\ngamma\r\n") << 6 << 6
                          << "clip";
    QTest::newRow("删除") << int{Qt::Key_D} << QStringLiteral("   beta\r\ngamma\r\n") << 2 << 2
                          << "clip";
    QTest::newRow("全选") << int{Qt::Key_A} << kText << 21 << 0 << "clip";
  }

  void itemEffects() {
    QFETCH(int, mnemonic);
    QFETCH(QString, text);
    QFETCH(int, anchor);
    QFETCH(int, caret);
    QFETCH(QString, clipboard);
    Start(kText);
    if (mnemonic == Qt::Key_U) {
      Select(2, 2);
      QTest::keyClicks(editor_.get(), QStringLiteral("x"));
      QCOMPARE(editor_->text(), QStringLiteral("  xalpha beta\r\ngamma\r\n"));
    } else {
      Select(2, 7);
    }
    QApplication::clipboard()->setText(QStringLiteral("clip"));

    QMenu* menu = RightClick();
    QVERIFY(menu != nullptr);
    // The letter chooses the item, as in the edit control's menu.
    QTest::keyClick(menu, static_cast<Qt::Key>(mnemonic));
    QTRY_VERIFY(QApplication::activePopupWidget() == nullptr);
    QCOMPARE(editor_->text(), text);
    QCOMPARE(Anchor(), long{anchor});
    QCOMPARE(Caret(), long{caret});
    QCOMPARE(QApplication::clipboard()->text(), clipboard);
    QVERIFY(!Overtype());
  }

  void readOnlyViewOffersOnlyCopyAndSelectAll() {
    Start(kText);
    QTest::keyClicks(editor_.get(), QStringLiteral("x"));
    editor_->setReadOnly(true);
    Select(2, 7);
    QApplication::clipboard()->setText(QStringLiteral("clip"));
    QMenu* menu = RightClick();
    QVERIFY(menu != nullptr);
    QCOMPARE(EnabledStates(*menu), QStringLiteral("001001"));
  }

  void accessibleMenu() {
    Start(kText);
    Select(2, 7);  // alpha selected, clipboard empty: 撤消 and 粘贴 are disabled
    QMenu* menu = RightClick();
    QVERIFY(menu != nullptr);

    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(menu);
    QVERIFY(iface != nullptr);
    QVERIFY(iface->isValid());
    QCOMPARE(iface->role(), QAccessible::PopupMenu);
    QVERIFY(!iface->state().invisible);
    QCOMPARE(iface->childCount(), kItemNames.size());
    const QString enabled = QStringLiteral("0 1101 1");  // blanks for the separators
    for (int i = 0; i < iface->childCount(); ++i) {
      QAccessibleInterface* item = iface->child(i);
      QVERIFY(item != nullptr);
      QCOMPARE(item->parent(), iface);
      if (kItemNames[i].isNull()) {
        QCOMPARE(item->role(), QAccessible::Separator);
        continue;
      }
      QCOMPARE(item->role(), QAccessible::MenuItem);
      QCOMPARE(item->text(QAccessible::Name), kItemNames[i]);
      QCOMPARE(item->state().disabled, enabled[i] == QLatin1Char('0'));
    }

    // A screen reader's press on 复制 copies.
    QAccessibleInterface* copy = iface->child(3);
    QAccessibleActionInterface* actions = copy->actionInterface();
    QVERIFY(actions != nullptr);
    QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    actions->doAction(QAccessibleActionInterface::pressAction());
    QTRY_COMPARE(QApplication::clipboard()->text(), QStringLiteral("alpha"));
  }

  void rightClickOpensAtThePointer() {
    Start(kText);
    Select(3, 3);
    const QPoint at(150, 60);
    QMenu* menu = RightClick(at);
    QVERIFY(menu != nullptr);
    QCOMPARE(menu->pos(), editor_->viewport()->mapToGlobal(at));
    // Only the menu opened: the caret stayed.
    QCOMPARE(Caret(), 3L);
    QCOMPARE(editor_->text(), kText);
  }

  void keyboardOpensAtTheCaret_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("menu key") << int{Qt::Key_Menu} << int{Qt::NoModifier};
    QTest::newRow("Shift+F10") << int{Qt::Key_F10} << int{Qt::ShiftModifier};
  }

  void keyboardOpensAtTheCaret() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    Start(kText);
    Select(8, 17);  // the caret on the second line
    const QPoint caret = CaretPoint();
    QTest::keyClick(editor_.get(), static_cast<Qt::Key>(key), Qt::KeyboardModifiers(modifiers));
    QMenu* menu = OpenMenu();
    QVERIFY(menu != nullptr);
    QCOMPARE(menu->objectName(), QStringLiteral("EditContextMenu"));
    QCOMPARE(menu->pos(), editor_->viewport()->mapToGlobal(caret));
    QCOMPARE(EnabledStates(*menu), QStringLiteral("011011"));
    QCOMPARE(editor_->text(), kText);
    QCOMPARE(Anchor(), 8L);
    QCOMPARE(Caret(), 17L);
  }

  // What the platform sends for the menu key (X11) or for both keys (Windows).
  void keyboardRequestOpensAtTheCaret() {
    Start(kText);
    Select(16, 16);
    const QPoint caret = CaretPoint();
    QContextMenuEvent request(QContextMenuEvent::Keyboard, QPoint(5, 5),
                              editor_->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(editor_.get(), &request);
    QMenu* menu = OpenMenu();
    QVERIFY(menu != nullptr);
    QCOMPARE(menu->pos(), editor_->viewport()->mapToGlobal(caret));
    // The key that follows the request on X11 finds the menu open.
    QTest::keyClick(editor_.get(), Qt::Key_Menu);
    QCOMPARE(editor_->findChildren<QMenu*>().size(), 1);
  }

  // The editor's bindings that the editor lacks: each changes nothing at all.
  void removedBindings_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    const int ctrl = Qt::ControlModifier;
    const int shift = Qt::ShiftModifier;
    const int alt = Qt::AltModifier;
    struct Row {
      const char* name;
      int key;
      int modifiers;
    };
    const Row rows[] = {
        {"Ctrl+D duplicates", Qt::Key_D, ctrl},
        {"Ctrl+L cuts the line", Qt::Key_L, ctrl},
        {"Ctrl+Shift+L deletes the line", Qt::Key_L, ctrl | shift},
        {"Ctrl+Shift+T copies the line", Qt::Key_T, ctrl | shift},
        {"Ctrl+T transposes lines", Qt::Key_T, ctrl},
        {"Ctrl+U lower case", Qt::Key_U, ctrl},
        {"Ctrl+Shift+U upper case", Qt::Key_U, ctrl | shift},
        {"Insert toggles overtype", Qt::Key_Insert, 0},
        {"Ctrl+Y redoes", Qt::Key_Y, ctrl},
        {"Ctrl+Shift+Backspace deletes to line start", Qt::Key_Backspace, ctrl | shift},
        {"Ctrl+Shift+Delete deletes to line end", Qt::Key_Delete, ctrl | shift},
        {"Ctrl++ zooms in", Qt::Key_Plus, ctrl},
        {"Ctrl+- zooms out", Qt::Key_Minus, ctrl},
        {"Ctrl+] next paragraph", Qt::Key_BracketRight, ctrl},
        {"Ctrl+Shift+] extends a paragraph", Qt::Key_BracketRight, ctrl | shift},
        {"Ctrl+[ previous paragraph", Qt::Key_BracketLeft, ctrl},
        {"Ctrl+Shift+[ extends a paragraph back", Qt::Key_BracketLeft, ctrl | shift},
        {"Ctrl+/ word part left", Qt::Key_Slash, ctrl},
        {"Ctrl+Shift+/ extends a word part left", Qt::Key_Slash, ctrl | shift},
        {"Ctrl+\\ word part right", Qt::Key_Backslash, ctrl},
        {"Ctrl+Shift+\\ extends a word part right", Qt::Key_Backslash, ctrl | shift},
        {"Alt+Home display line start", Qt::Key_Home, alt},
        {"Alt+End display line end", Qt::Key_End, alt},
        {"Alt+Shift+Down rectangle", Qt::Key_Down, alt | shift},
        {"Alt+Shift+Up rectangle", Qt::Key_Up, alt | shift},
        {"Alt+Shift+Left rectangle", Qt::Key_Left, alt | shift},
        {"Alt+Shift+Right rectangle", Qt::Key_Right, alt | shift},
        {"Alt+Shift+Home rectangle", Qt::Key_Home, alt | shift},
        {"Alt+Shift+End rectangle", Qt::Key_End, alt | shift},
        {"Alt+Shift+PageUp rectangle", Qt::Key_PageUp, alt | shift},
        {"Alt+Shift+PageDown rectangle", Qt::Key_PageDown, alt | shift},
    };
    for (const Row& row : rows) QTest::newRow(row.name) << row.key << row.modifiers;
  }

  void removedBindings() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    // Undo and redo both possible, so that neither hides behind the other.
    Start(kText);
    Select(21, 21);
    QTest::keyClicks(editor_.get(), QStringLiteral("xy"));
    editor_->undo();
    Select(2, 7);
    QApplication::clipboard()->setText(QStringLiteral("clip"));
    const QString text = editor_->text();
    const long zoom = Send(QsciScintillaBase::SCI_GETZOOM);
    const long first_line = Send(QsciScintillaBase::SCI_GETFIRSTVISIBLELINE);

    QTest::keyClick(editor_.get(), static_cast<Qt::Key>(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(editor_->text(), text);
    QVERIFY(!Overtype());
    QCOMPARE(Anchor(), 2L);
    QCOMPARE(Caret(), 7L);
    QCOMPARE(Send(QsciScintillaBase::SCI_GETSELECTIONS), 1L);
    QCOMPARE(Send(QsciScintillaBase::SCI_GETSELECTIONMODE), long{QsciScintillaBase::SC_SEL_STREAM});
    QCOMPARE(Send(QsciScintillaBase::SCI_GETZOOM), zoom);
    QCOMPARE(Send(QsciScintillaBase::SCI_GETFIRSTVISIBLELINE), first_line);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("clip"));
    // Typing afterwards inserts, it does not overwrite.
    Select(21, 21);
    QTest::keyClicks(editor_.get(), QStringLiteral("z"));
    QCOMPARE(editor_->text(), text + QStringLiteral("z"));
  }

  void ctrlWheelDoesNotZoom() {
    Start(kText);
    const long zoom = Send(QsciScintillaBase::SCI_GETZOOM);
    const QPoint at(100, 50);
    for (const int delta : {120, -120, 120, 120}) {
      QWheelEvent wheel(at, editor_->viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta),
                        Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
      QApplication::sendEvent(editor_->viewport(), &wheel);
    }
    QCOMPARE(Send(QsciScintillaBase::SCI_GETZOOM), zoom);
    QCOMPARE(editor_->text(), kText);
  }

  // The editor's own keys, each doing its editor job.
  void keptBindings_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("typed");  // typed at the caret first, for undo
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("caret");
    QTest::addColumn<QString>("text");  // null: kText unchanged
    QTest::addColumn<int>("new_anchor");
    QTest::addColumn<int>("new_caret");
    QTest::addColumn<QString>("clipboard");  // "clip" was there before
    const int none = Qt::NoModifier;
    const int ctrl = Qt::ControlModifier;
    const int shift = Qt::ShiftModifier;
    const int alt = Qt::AltModifier;
    const QString same;
    const QString clip = QStringLiteral("clip");
    const QString cut = QStringLiteral("   beta\r\ngamma\r\n");
    const QString pasted = QStringLiteral("  clip beta\r\ngamma\r\n");

    auto row = [](const char* name, int key, int modifiers, const QString& typed, int anchor,
                  int caret, const QString& text, int new_anchor, int new_caret,
                  const QString& clipboard) {
      QTest::newRow(name) << key << modifiers << typed << anchor << caret << text << new_anchor
                          << new_caret << clipboard;
    };
    row("Ctrl+Z undoes", Qt::Key_Z, ctrl, "x", 21, 21, same, 21, 21, clip);
    row("Alt+Backspace undoes", Qt::Key_Backspace, alt, "x", 21, 21, same, 21, 21, clip);
    row("Ctrl+X cuts", Qt::Key_X, ctrl, "", 2, 7, cut, 2, 2, "alpha");
    row("Shift+Delete cuts", Qt::Key_Delete, shift, "", 2, 7, cut, 2, 2, "alpha");
    row("Ctrl+C copies", Qt::Key_C, ctrl, "", 2, 7, same, 2, 7, "alpha");
    row("Ctrl+Insert copies", Qt::Key_Insert, ctrl, "", 2, 7, same, 2, 7, "alpha");
    row("Ctrl+V pastes", Qt::Key_V, ctrl, "", 2, 7, pasted, 6, 6, clip);
    row("Shift+Insert pastes", Qt::Key_Insert, shift, "", 2, 7, pasted, 6, 6, clip);
    row("Ctrl+A selects all", Qt::Key_A, ctrl, "", 3, 3, same, 21, 0, clip);
    row("Left", Qt::Key_Left, none, "", 3, 3, same, 2, 2, clip);
    row("Right", Qt::Key_Right, none, "", 3, 3, same, 4, 4, clip);
    row("Shift+Left", Qt::Key_Left, shift, "", 3, 3, same, 3, 2, clip);
    row("Shift+Right", Qt::Key_Right, shift, "", 3, 3, same, 3, 4, clip);
    row("Up", Qt::Key_Up, none, "", 14, 14, same, 0, 0, clip);
    row("Down", Qt::Key_Down, none, "", 0, 0, same, 14, 14, clip);
    row("Shift+Up", Qt::Key_Up, shift, "", 14, 14, same, 14, 0, clip);
    row("Shift+Down", Qt::Key_Down, shift, "", 0, 0, same, 0, 14, clip);
    row("Ctrl+Up scrolls only", Qt::Key_Up, ctrl, "", 16, 16, same, 16, 16, clip);
    row("Ctrl+Down scrolls only", Qt::Key_Down, ctrl, "", 16, 16, same, 16, 16, clip);
    row("Ctrl+Left word", Qt::Key_Left, ctrl, "", 10, 10, same, 8, 8, clip);
    row("Ctrl+Right word", Qt::Key_Right, ctrl, "", 2, 2, same, 8, 8, clip);
    row("Ctrl+Shift+Left word", Qt::Key_Left, ctrl | shift, "", 10, 10, same, 10, 8, clip);
    row("Ctrl+Shift+Right word", Qt::Key_Right, ctrl | shift, "", 2, 2, same, 2, 8, clip);
    row("Home to the line start", Qt::Key_Home, none, "", 5, 5, same, 0, 0, clip);
    row("Shift+Home to the line start", Qt::Key_Home, shift, "", 5, 5, same, 5, 0, clip);
    row("End", Qt::Key_End, none, "", 3, 3, same, 12, 12, clip);
    row("Shift+End", Qt::Key_End, shift, "", 3, 3, same, 3, 12, clip);
    row("Ctrl+Home", Qt::Key_Home, ctrl, "", 16, 16, same, 0, 0, clip);
    row("Ctrl+End", Qt::Key_End, ctrl, "", 3, 3, same, 21, 21, clip);
    row("Ctrl+Shift+Home", Qt::Key_Home, ctrl | shift, "", 16, 16, same, 16, 0, clip);
    row("Ctrl+Shift+End", Qt::Key_End, ctrl | shift, "", 3, 3, same, 3, 21, clip);
    row("PageUp", Qt::Key_PageUp, none, "", 14, 14, same, 0, 0, clip);
    row("PageDown", Qt::Key_PageDown, none, "", 2, 2, same, 21, 21, clip);
    row("Shift+PageUp", Qt::Key_PageUp, shift, "", 14, 14, same, 14, 0, clip);
    row("Shift+PageDown", Qt::Key_PageDown, shift, "", 2, 2, same, 2, 21, clip);
    row("Backspace", Qt::Key_Backspace, none, "", 3, 3, QStringLiteral("  lpha beta\r\ngamma\r\n"),
        2, 2, clip);
    row("Shift+Backspace", Qt::Key_Backspace, shift, "", 3, 3,
        QStringLiteral("  lpha beta\r\ngamma\r\n"), 2, 2, clip);
    row("Backspace deletes the selection", Qt::Key_Backspace, none, "", 2, 7, cut, 2, 2, clip);
    row("Delete", Qt::Key_Delete, none, "", 2, 2, QStringLiteral("  lpha beta\r\ngamma\r\n"), 2, 2,
        clip);
    row("Delete deletes the selection", Qt::Key_Delete, none, "", 2, 7, cut, 2, 2, clip);
    row("Ctrl+Backspace deletes a word", Qt::Key_Backspace, ctrl, "", 12, 12,
        QStringLiteral("  alpha \r\ngamma\r\n"), 8, 8, clip);
    row("Ctrl+Delete deletes a word", Qt::Key_Delete, ctrl, "", 2, 2,
        QStringLiteral("  beta\r\ngamma\r\n"), 2, 2, clip);
    row("Enter breaks the line", Qt::Key_Return, none, "", 7, 7,
        QStringLiteral("  alpha\r\n beta\r\ngamma\r\n"), 9, 9, clip);
    row("keypad Enter breaks the line", Qt::Key_Enter, Qt::KeypadModifier, "", 7, 7,
        QStringLiteral("  alpha\r\n beta\r\ngamma\r\n"), 9, 9, clip);
    row("Esc changes nothing", Qt::Key_Escape, none, "", 2, 7, same, 2, 7, clip);
  }

  void keptBindings() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, typed);
    QFETCH(int, anchor);
    QFETCH(int, caret);
    QFETCH(QString, text);
    QFETCH(int, new_anchor);
    QFETCH(int, new_caret);
    QFETCH(QString, clipboard);
    Start(kText);
    Select(anchor, caret);
    if (!typed.isEmpty()) {
      QTest::keyClicks(editor_.get(), typed);
      QVERIFY(editor_->text() != kText);
    }
    QApplication::clipboard()->setText(QStringLiteral("clip"));

    QTest::keyClick(editor_.get(), static_cast<Qt::Key>(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(editor_->text(), text.isNull() ? kText : text);
    QCOMPARE(Anchor(), long{new_anchor});
    QCOMPARE(Caret(), long{new_caret});
    QCOMPARE(QApplication::clipboard()->text(), clipboard);
    QVERIFY(!Overtype());
  }
};

LOOMFOLD_APP_TEST_MAIN(PlainEditingTest)
#include "plain_editing_test.moc"
