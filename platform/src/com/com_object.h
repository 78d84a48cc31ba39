// IUnknown for the platform's own objects: one atomic reference count and
// QueryInterface over the interfaces that the object lists.
#pragma once

#include <atomic>
#include <tuple>

#include "platform/unknown.h"

namespace platform {

// Derive as `class X final : public ComObject<IFoo, IBar>`. Objects start with
// one reference, owned by whoever created them, and delete themselves on the
// last Release. QueryInterface answers IUnknown, each listed interface, and
// whatever FindExtraInterface adds (for instance an interface's bases).
template <class... Interfaces>
class ComObject : public Interfaces... {
 public:
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) {
      return E_POINTER;
    }
    *object = FindInterface(iid);
    if (*object == nullptr) {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }

  ULONG AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }

  ULONG Release() override {
    const ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) {
      delete this;
    }
    return left;
  }

 protected:
  ComObject() = default;
  virtual ~ComObject() = default;

  virtual void* FindExtraInterface(REFIID /*iid*/) { return nullptr; }

 private:
  using First = std::tuple_element_t<0, std::tuple<Interfaces...>>;

  void* FindInterface(REFIID iid) {
    if (IsEqualGUID(iid, IID_IUnknown)) {
      return static_cast<IUnknown*>(static_cast<First*>(this));
    }
    void* found = nullptr;
    ((found == nullptr && IsEqualGUID(iid, Interfaces::kIid)
          ? (found = static_cast<Interfaces*>(this), 0)
          : 0),
     ...);
    return found != nullptr ? found : FindExtraInterface(iid);
  }

  std::atomic<ULONG> refs_{1};
};

}  // namespace platform
