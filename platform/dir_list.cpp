#include "platform/dir_list.h"
