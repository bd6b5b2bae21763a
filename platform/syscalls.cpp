#include "platform/syscalls.h"
