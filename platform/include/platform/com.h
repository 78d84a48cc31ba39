// Component object runtime: apartments, object creation, the task allocator
// and automation strings.
#pragma once

#include "platform/unknown.h"

inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
inline constexpr DWORD REGCLS_MULTIPLEUSE = 0x1;

// Opens a single-threaded apartment on the calling thread: S_OK the first
// time, S_FALSE when the thread already has one. Pairs with CoUninitialize.
HRESULT CoInitialize(void* reserved);
void CoUninitialize();

// {00000001-0000-0000-C000-000000000046}
inline constexpr IID IID_IClassFactory = {
    0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

struct IClassFactory : IUnknown {
  static constexpr const IID& kIid = IID_IClassFactory;
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) = 0;
  virtual HRESULT LockServer(BOOL lock) = 0;
};

// Creates an object of the class. CO_E_NOTINITIALIZED outside an apartment,
// REGDB_E_CLASSNOTREG for an unknown class or a context without the
// in-process server, CLASS_E_NOAGGREGATION when an outer object is given.
// On success *object holds one reference; on failure it is null.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object);

// Registers a class factory for the calling process; it takes precedence over
// the built-in class of the same identifier until revoked. The runtime holds a
// reference to the factory while it is registered.
HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* factory, DWORD context, DWORD flags,
                              DWORD* cookie);
HRESULT CoRevokeClassObject(DWORD cookie);

// Task allocator: blocks that platform calls hand to their callers.
void* CoTaskMemAlloc(std::size_t bytes);
void CoTaskMemFree(void* block);

// Automation strings: a copy of the text with its byte length stored before
// the first character. SysAllocString(null) gives null.
BSTR SysAllocString(LPCWSTR text);
void SysFreeString(BSTR text);
UINT SysStringLen(BSTR text);
