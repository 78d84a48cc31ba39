#include "platform/directshow.h"
#include "reader/colour/zimg_handles.h"

namespace platform::reader {

HRESULT StatusFromZimgError(zimg_error_code_e error) {
  if (error == ZIMG_ERROR_SUCCESS) {
    return S_OK;
  }
  if (error == ZIMG_ERROR_OUT_OF_MEMORY) {
    return E_OUTOFMEMORY;
  }
  // The codes come in families of 1024: logic errors (such as a size the
  // subsampling does not divide), illegal arguments and unsupported
  // operations all say that this picture cannot be converted this way.
  const int family = static_cast<int>(error) & ~((1 << 10) - 1);
  if (family == ZIMG_ERROR_LOGIC || family == ZIMG_ERROR_ILLEGAL_ARGUMENT ||
      family == ZIMG_ERROR_UNSUPPORTED_OPERATION) {
    return VFW_E_INVALIDMEDIATYPE;
  }
  return E_FAIL;
}

}  // namespace platform::reader
