// The skin component of the main window: gives every window of the program
// Loomfold's own drawn look.
#pragma once

#include <QObject>

namespace loomfold::skin {

class TSkinData : public QObject {
  Q_OBJECT
 public:
  explicit TSkinData(QObject* owner);
  ~TSkinData() override;

  bool Active() const { return active_; }
  void SetActive(bool active);

  // The value Active starts with in every new TSkinData (true). Tests that run
  // the program's windows without the skin set it false before creating them.
  static void SetDefaultActive(bool active);
  static bool DefaultActive();

 private:
  bool active_;
};

}  // namespace loomfold::skin
