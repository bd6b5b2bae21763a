#include "app/application.h"
#include "platform/process_signals.h"

int main(int argc, char** argv) {
  loomfold::IgnoreWriteSignals();
  return loomfold::RunApplication(argc, argv);
}
