// Process entry with wide arguments. The program defines wmain; the platform
// calls it with the process's arguments as UTF-16 tokens, token 0 included,
// and exits with what it returns.
#pragma once

#include "platform/types.h"

int wmain(int argc, WCHAR* argv[]);
