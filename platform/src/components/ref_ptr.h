// An owning reference to one of the platform's own component objects, for
// the objects that hold each other (detector, graph, grabber).
#pragma once

#include <utility>

namespace platform::components {

// Kept apart from the system's OwnedInterface on purpose: the platform may
// not include the system's headers, and this one holds concrete objects.
//
// Holds at most one counted reference and gives it up exactly once. Move-only.
template <class Object>
class RefPtr {
 public:
  RefPtr() = default;
  // Takes over a reference the caller already owns (a new object's first).
  explicit RefPtr(Object* adopted) : object_(adopted) {}
  ~RefPtr() { Reset(); }

  RefPtr(const RefPtr&) = delete;
  RefPtr& operator=(const RefPtr&) = delete;
  RefPtr(RefPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  RefPtr& operator=(RefPtr&& other) noexcept {
    if (this != &other) {
      Reset();
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }

  void Reset() {
    if (Object* held = std::exchange(object_, nullptr)) {
      held->Release();
    }
  }

  // A further counted reference, as one of the object's interfaces; the
  // receiver releases it.
  template <class Interface>
  Interface* NewReference() const {
    object_->AddRef();
    return static_cast<Interface*>(object_);
  }

  // Gives the reference to the caller, who must release it.
  Object* Detach() { return std::exchange(object_, nullptr); }

  Object* Get() const { return object_; }
  Object* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  Object* object_ = nullptr;
};

}  // namespace platform::components
