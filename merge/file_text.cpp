#include "merge/file_text.h"
