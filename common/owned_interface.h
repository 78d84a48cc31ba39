// An owning reference to a component interface.
#pragma once

#include <utility>

#include "platform/unknown.h"

// Kept apart from the platform's own RefPtr on purpose: this one is the
// system's, holds any interface a platform call hands out, and must not
// depend on the platform's internals.
//
// Holds at most one reference, from a creation, getter or query call, and
// releases it exactly once when the owner's scope ends. Move-only: a
// reference is never duplicated without AddRef. Declare owners in the order
// the references are acquired, so that they are released in reverse.
template <class Interface>
class OwnedInterface {
 public:
  OwnedInterface() = default;
  ~OwnedInterface() { Reset(); }

  OwnedInterface(const OwnedInterface&) = delete;
  OwnedInterface& operator=(const OwnedInterface&) = delete;

  OwnedInterface(OwnedInterface&& other) noexcept
      : pointer_(std::exchange(other.pointer_, nullptr)) {}
  OwnedInterface& operator=(OwnedInterface&& other) noexcept {
    if (this != &other) {
      Reset();
      pointer_ = std::exchange(other.pointer_, nullptr);
    }
    return *this;
  }

  // Releases the reference held, if any.
  void Reset() {
    if (Interface* held = std::exchange(pointer_, nullptr)) {
      held->Release();
    }
  }

  // The place for a call to store a new reference into; any reference held
  // is released first, so none is overwritten.
  Interface** Receive() {
    Reset();
    return &pointer_;
  }
  void** ReceiveVoid() { return reinterpret_cast<void**>(Receive()); }

  Interface* Get() const { return pointer_; }
  Interface* operator->() const { return pointer_; }
  explicit operator bool() const { return pointer_ != nullptr; }

 private:
  Interface* pointer_ = nullptr;
};
