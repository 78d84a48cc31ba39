// The seek-time token.
#pragma once

#include "platform/types.h"

// Whole seconds from decimal text, as the platform's atol reads the text's
// narrow form: leading blanks, one optional sign, digits up to the first other
// character, wrapping modulo 2^32. Text whose narrow form does not fit the
// conversion buffer gives 0, as text without digits does.
LONG ParseSeekSeconds(LPCWSTR text);
