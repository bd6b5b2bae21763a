// A find bar as text editors have it at the foot of their text: a field, the
// previous and next buttons, a match-case box, a line for the outcome and a
// close button. It only asks; whoever owns it searches and answers with
// SetOutcome. In the field, Enter asks for the next match, Shift+Enter for
// the previous one, and Esc closes the bar.
#pragma once

#include <QString>
#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QToolButton;

namespace loomfold {

class FindBar : public QWidget {
  Q_OBJECT
 public:
  struct Captions {
    QString field;       // the field's accessible name and placeholder
    QString previous;    // the previous match's button
    QString next;        // the next match's button
    QString match_case;  // the check box
    QString close;       // the close button's tooltip
  };

  FindBar(const Captions& captions, QWidget* parent = nullptr);

  // Shows the bar with the field focused and its text selected; a text
  // that is not empty (the view's selection) replaces the field's first.
  void Open(const QString& text);

  [[nodiscard]] QString Needle() const;
  [[nodiscard]] bool MatchCase() const;
  [[nodiscard]] QLineEdit& Field() const { return *field_; }

  // What the last search found: a note (the wrap, no match) and the place
  // of the match among all; either may be empty.
  void SetOutcome(const QString& note, const QString& place);
  [[nodiscard]] QString Note() const;
  [[nodiscard]] QString Place() const;

 signals:
  void findRequested(bool forward);
  // The bar was closed (Esc or its button); it is hidden already.
  void closed();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Close();

  QLineEdit* field_;
  QCheckBox* match_case_;
  QLabel* note_;
  QLabel* place_;
};

}  // namespace loomfold
