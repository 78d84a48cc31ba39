/*
 * Clearing each field as it is given up makes a second call on the same record do nothing.
 */
#include "capture/media_type.h"

#include "platform/com.h"

void ReleaseMediaTypeFields(AM_MEDIA_TYPE& type) {
  if (type.cbFormat != 0) {
    CoTaskMemFree(type.pbFormat);
    type.cbFormat = 0;
    type.pbFormat = nullptr;
  }
  if (type.pUnk != nullptr) {
    type.pUnk->Release();
    type.pUnk = nullptr;
  }
}
