/*
 * Hands the command line to RunApplication and exits with its result.
 */
#include "app/application.h"

int main(int argc, char** argv) { return loomfold::RunApplication(argc, argv); }
