// The base of every component interface: identity and reference counting.
#pragma once

#include "platform/types.h"

// {00000000-0000-0000-C000-000000000046}
inline constexpr IID IID_IUnknown = {
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// Every reference handed out by a creation, getter or QueryInterface call is
// given up with exactly one Release. On a miss QueryInterface stores null and
// returns E_NOINTERFACE; a null out-parameter gives E_POINTER.
struct IUnknown {
  virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;  // objects are destroyed by their last Release, never by delete
};
