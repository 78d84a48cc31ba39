// Looking up an installed image encoder.
#pragma once

#include "platform/types.h"

// The index of the first installed encoder whose MIME type equals mimeType
// exactly (case-sensitive), with its class identifier stored in *encoder; -1
// when there is none, the table is empty or cannot be read, in which case
// *encoder is left untouched.
int FindEncoderByMimeType(LPCWSTR mimeType, CLSID* encoder);
