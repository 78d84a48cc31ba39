// Apartments and object creation.
#include <mutex>
#include <vector>

#include "com/class_table.h"
#include "platform/com.h"

namespace {

// Apartments are per thread; CoInitialize and CoUninitialize pair up.
thread_local int apartment_depth = 0;

struct Registration {
  DWORD cookie;
  CLSID clsid;
  IClassFactory* factory;  // a reference held while registered
};

// Guards the list and next_cookie, which all threads share, unlike the per-thread apartment depth.
std::mutex registrations_mutex;
std::vector<Registration> registrations;
DWORD next_cookie = 1;

// Takes a reference to the registered factory for clsid, or null.
IClassFactory* FindRegisteredFactory(REFCLSID clsid) {
  std::lock_guard lock(registrations_mutex);
  // Newest first: with cookies 1 and 2 registered for one clsid, 2 answers, and revoking 2 brings
  // 1 back.
  for (auto it = registrations.rbegin(); it != registrations.rend(); ++it) {
    if (IsEqualGUID(it->clsid, clsid)) {
      // Taken under the lock, since a concurrent revoke could otherwise release the last reference
      // before the caller uses the factory.
      it->factory->AddRef();
      return it->factory;
    }
  }
  return nullptr;
}

}  // namespace

HRESULT CoInitialize(void* /*reserved*/) {
  // Depth 0 to 1 gives S_OK, 1 to 2 gives S_FALSE; both count and need their own CoUninitialize.
  return apartment_depth++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize() {
  // A surplus call is ignored; at depth -1 CoCreateInstance would take the thread for initialized.
  if (apartment_depth > 0) {
    --apartment_depth;
  }
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid,
                         void** object) {
  if (object == nullptr) {
    return E_POINTER;
  }
  *object = nullptr;
  if (apartment_depth == 0) {
    return CO_E_NOTINITIALIZED;
  }
  if (outer != nullptr) {
    return CLASS_E_NOAGGREGATION;
  }
  if ((context & CLSCTX_INPROC_SERVER) == 0) {
    return REGDB_E_CLASSNOTREG;
  }
  // A registration takes precedence over a built-in class with the same clsid. The factory runs
  // without the lock, so it may call back into these functions.
  if (IClassFactory* factory = FindRegisteredFactory(clsid)) {
    const HRESULT hr = factory->CreateInstance(nullptr, iid, object);
    factory->Release();
    return hr;
  }
  return platform::CreateBuiltInObject(clsid, iid, object);
}

HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* factory, DWORD context, DWORD /*flags*/,
                              DWORD* cookie) {
  if (factory == nullptr || cookie == nullptr) {
    return E_POINTER;
  }
  *cookie = 0;
  if ((context & CLSCTX_INPROC_SERVER) == 0) {
    return E_INVALIDARG;
  }
  void* found = nullptr;
  // The reference gained here is the one the table keeps; the caller's own is untouched.
  const HRESULT hr = factory->QueryInterface(IID_IClassFactory, &found);
  if (FAILED(hr)) {
    return hr;
  }
  std::lock_guard lock(registrations_mutex);
  *cookie = next_cookie++;
  registrations.push_back({*cookie, clsid, static_cast<IClassFactory*>(found)});
  return S_OK;
}

HRESULT CoRevokeClassObject(DWORD cookie) {
  IClassFactory* factory = nullptr;
  {
    std::lock_guard lock(registrations_mutex);
    for (auto it = registrations.begin(); it != registrations.end(); ++it) {
      if (it->cookie == cookie) {
        // The entry's reference passes to this local, as erasing does not release it.
        factory = it->factory;
        registrations.erase(it);
        break;
      }
    }
  }
  if (factory == nullptr) {
    return E_INVALIDARG;
  }
  factory->Release();  // outside the lock: the factory may run arbitrary code
  return S_OK;
}
