#include "merge/batch_merge.h"
