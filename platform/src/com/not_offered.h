// The answer of a method the platform's objects do not offer.
#pragma once

#include "platform/types.h"

namespace platform {

// Returns E_NOTIMPL, having cleared the out-value when one is given, so that
// a caller who releases or frees whatever comes back finds nothing to give up.
template <class Out>
HRESULT NotOffered(Out* out) {
  if (out != nullptr) {
    *out = Out{};
  }
  return E_NOTIMPL;
}

}  // namespace platform
