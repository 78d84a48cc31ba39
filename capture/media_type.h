// Releasing what a media type record owns.
#pragma once

#include "platform/directshow.h"

// Frees the format block (on the strength of cbFormat alone) and releases
// pUnk, clearing each field it gives up; no other field is touched.
void ReleaseMediaTypeFields(AM_MEDIA_TYPE& type);
