#include "imaging/find_encoder.h"

int FindEncoderByMimeType(LPCWSTR, CLSID*) {
  return -1;
}
