#include "widgets/find_bar.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>

#include <initializer_list>

namespace loomfold {

FindBar::FindBar(const Captions& captions, QWidget* parent)
    : QWidget(parent),
      field_(new QLineEdit(this)),
      match_case_(new QCheckBox(captions.match_case, this)),
      note_(new QLabel(this)),
      place_(new QLabel(this)) {
  setObjectName(QStringLiteral("findBar"));
  setAutoFillBackground(true);
  field_->setObjectName(QStringLiteral("findField"));
  field_->setPlaceholderText(captions.field);
  field_->setAccessibleName(captions.field);
  field_->setClearButtonEnabled(true);
  field_->installEventFilter(this);
  auto* previous = new QPushButton(captions.previous, this);
  previous->setObjectName(QStringLiteral("findPrevious"));
  auto* next = new QPushButton(captions.next, this);
  next->setObjectName(QStringLiteral("findNext"));
  for (QPushButton* button : {previous, next}) {
    button->setAutoDefault(false);
    button->setFocusPolicy(Qt::TabFocus);
  }
  match_case_->setObjectName(QStringLiteral("findMatchCase"));
  note_->setObjectName(QStringLiteral("findNote"));
  note_->setTextFormat(Qt::PlainText);
  place_->setTextFormat(Qt::PlainText);
  place_->setObjectName(QStringLiteral("findPlace"));
  auto* close = new QToolButton(this);
  close->setObjectName(QStringLiteral("findClose"));
  close->setAutoRaise(true);
  close->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
  close->setToolTip(captions.close);
  close->setAccessibleName(captions.close);

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(2, 2, 2, 2);
  row->setSpacing(4);
  row->addWidget(field_, 3);
  row->addWidget(previous);
  row->addWidget(next);
  row->addWidget(match_case_);
  row->addWidget(note_, 2);
  row->addWidget(place_);
  row->addWidget(close);

  // Esc closes the bar from any of its controls.
  for (QWidget* control : std::initializer_list<QWidget*>{previous, next, match_case_, close}) {
    control->installEventFilter(this);
  }
  connect(previous, &QPushButton::clicked, this, [this] { emit findRequested(false); });
  connect(next, &QPushButton::clicked, this, [this] { emit findRequested(true); });
  connect(close, &QToolButton::clicked, this, &FindBar::Close);
  // A new needle or case: the old outcome no longer tells.
  connect(field_, &QLineEdit::textEdited, this, [this] { SetOutcome({}, {}); });
  connect(match_case_, &QCheckBox::toggled, this, [this] { SetOutcome({}, {}); });
  hide();
}

void FindBar::Open(const QString& text) {
  if (!text.isEmpty() && text != field_->text()) {
    field_->setText(text);
    SetOutcome({}, {});
  }
  show();
  field_->setFocus(Qt::ShortcutFocusReason);
  field_->selectAll();
}

QString FindBar::Needle() const { return field_->text(); }
bool FindBar::MatchCase() const { return match_case_->isChecked(); }

void FindBar::SetOutcome(const QString& note, const QString& place) {
  note_->setText(note);
  place_->setText(place);
}
QString FindBar::Note() const { return note_->text(); }
QString FindBar::Place() const { return place_->text(); }

void FindBar::Close() {
  hide();
  emit closed();
}

bool FindBar::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    if (watched == field_ && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
        (mods == Qt::NoModifier || mods == Qt::ShiftModifier)) {
      emit findRequested(mods == Qt::NoModifier);
      return true;
    }
    if (key->key() == Qt::Key_Escape && mods == Qt::NoModifier) {
      Close();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace loomfold
