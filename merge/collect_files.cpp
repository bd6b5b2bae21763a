#include "merge/collect_files.h"
