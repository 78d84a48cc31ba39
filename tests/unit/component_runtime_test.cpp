// The component runtime, automation strings and owning references.
#include <gtest/gtest.h>

#include "com/com_object.h"
#include "common/owned_interface.h"
#include "platform/com.h"
#include "platform/crt.h"
#include "platform/media_detector.h"

namespace {

// {0A5E5B3C-0000-4000-8000-0000000000AA}
constexpr CLSID kUnknownClass = {0x0A5E5B3C, 0x0000, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0xAA}};

// Goes up in Counted's constructor and down in its destructor. It is shared by the tests in this
// file, so each that creates a Counted must bring it back to zero.
int live_objects = 0;

// The destructor is private, so outside code can neither delete a Counted nor put one on the
// stack; its life ends through Release.
class Counted final : public platform::ComObject<IPersist> {
 public:
  Counted() { ++live_objects; }
  HRESULT GetClassID(CLSID* clsid) override {
    *clsid = kUnknownClass;
    return S_OK;
  }

 private:
  ~Counted() override { --live_objects; }
};

class CountingFactory final : public platform::ComObject<IClassFactory> {
 public:
  HRESULT CreateInstance(IUnknown*, REFIID iid, void** object) override {
    auto* created = new Counted;
    // The query adds the caller's reference and the Release below drops the one from creation. If
    // the query fails, that Release is the last one and destroys the object, so nothing leaks.
    const HRESULT hr = created->QueryInterface(iid, object);
    created->Release();
    return hr;
  }
  HRESULT LockServer(BOOL) override { return S_OK; }
};

class ApartmentTest : public testing::Test {
 protected:
  // Insists on S_OK, not S_FALSE, so an initialization left over from an earlier test on this
  // thread is noticed here.
  void SetUp() override { ASSERT_EQ(CoInitialize(nullptr), S_OK); }
  void TearDown() override { CoUninitialize(); }
};

TEST(ComponentRuntimeTest, CreationNeedsAnApartment) {
  // A non-null start value, so that finding null afterwards proves the failing call cleared it.
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(CoCreateInstance(CLSID_MediaDet, nullptr, CLSCTX_INPROC_SERVER, IID_IMediaDet, &object),
            CO_E_NOTINITIALIZED);
  EXPECT_EQ(object, nullptr);
}

TEST_F(ApartmentTest, SecondInitializationOnTheThreadSaysSoAndPairsUp) {
  EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
  // Two initializations minus one leaves the apartment in place, so the creation below may fail
  // for any reason except a missing apartment.
  CoUninitialize();
  void* object = nullptr;
  EXPECT_NE(CoCreateInstance(kUnknownClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
            CO_E_NOTINITIALIZED);
}

TEST_F(ApartmentTest, RefusesWhatItCannotCreate) {
  struct Case {
    const char* what;
    CLSID clsid;
    bool outer;
    DWORD context;
    HRESULT status;
  };
  // Lent to the aggregation row as its outer object. The zero count after the final Release shows
  // that the refused creation kept no reference to it.
  Counted* outer = new Counted;
  for (const Case& c :
       {Case{"unknown class", kUnknownClass, false, CLSCTX_INPROC_SERVER, REGDB_E_CLASSNOTREG},
        Case{"aggregation", CLSID_MediaDet, true, CLSCTX_INPROC_SERVER, CLASS_E_NOAGGREGATION},
        Case{"no in-process server", CLSID_MediaDet, false, 0x4, REGDB_E_CLASSNOTREG}}) {
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(
        CoCreateInstance(c.clsid, c.outer ? outer : nullptr, c.context, IID_IUnknown, &object),
        c.status)
        << c.what;
    EXPECT_EQ(object, nullptr) << c.what;
  }
  // With nowhere to put the result the call must report E_POINTER, even though class and context
  // are valid.
  EXPECT_EQ(CoCreateInstance(CLSID_MediaDet, nullptr, CLSCTX_INPROC_SERVER, IID_IMediaDet, nullptr),
            E_POINTER);
  outer->Release();
  EXPECT_EQ(live_objects, 0);
}

TEST_F(ApartmentTest, RegisteredClassesComeFirstUntilRevoked) {
  auto* factory = new CountingFactory;
  DWORD cookie = 0;
  ASSERT_EQ(CoRegisterClassObject(kUnknownClass, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                  &cookie),
            S_OK);
  factory->Release();  // the runtime holds its own reference now

  OwnedInterface<IPersist> persist;
  ASSERT_EQ(CoCreateInstance(kUnknownClass, nullptr, CLSCTX_INPROC_SERVER, IID_IPersist,
                             persist.ReceiveVoid()),
            S_OK);
  // The factory has already dropped its creation reference, so persist is the sole owner and Reset
  // brings the count to zero.
  EXPECT_EQ(live_objects, 1);
  persist.Reset();
  EXPECT_EQ(live_objects, 0);

  EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
  // A cookie is good for one revocation; after it the class is unknown again, as the last creation
  // shows.
  EXPECT_EQ(CoRevokeClassObject(cookie), E_INVALIDARG);
  void* object = nullptr;
  EXPECT_EQ(CoCreateInstance(kUnknownClass, nullptr, CLSCTX_INPROC_SERVER, IID_IPersist, &object),
            REGDB_E_CLASSNOTREG);
}

TEST(ComObjectTest, QueryInterfaceHandsOutCountedReferencesAndNullOnAMiss) {
  auto* object = new Counted;
  void* found = nullptr;
  EXPECT_EQ(object->QueryInterface(IID_IPersist, &found), S_OK);
  EXPECT_EQ(found, static_cast<IPersist*>(object));
  void* identity = nullptr;
  EXPECT_EQ(object->QueryInterface(IID_IUnknown, &identity), S_OK);
  void* missing = reinterpret_cast<void*>(1);
  EXPECT_EQ(object->QueryInterface(IID_IMediaDet, &missing), E_NOINTERFACE);
  EXPECT_EQ(missing, nullptr);
  EXPECT_EQ(object->QueryInterface(IID_IPersist, nullptr), E_POINTER);

  // The count is 1 at creation, 2 and 3 after the two successful queries, and unchanged by the
  // failed ones. The releases then give 2, 1 and 0 through different interface pointers, which
  // shows that they share one count.
  EXPECT_EQ(object->Release(), 2u);
  EXPECT_EQ(static_cast<IUnknown*>(identity)->Release(), 1u);
  EXPECT_EQ(live_objects, 1);
  EXPECT_EQ(static_cast<IPersist*>(found)->Release(), 0u);
  EXPECT_EQ(live_objects, 0);
}

TEST(OwnedInterfaceTest, ReleasesExactlyOnceAcrossMovesAndReceives) {
  OwnedInterface<IPersist> first;
  *first.Receive() = new Counted;
  OwnedInterface<IPersist> second(std::move(first));
  EXPECT_FALSE(first);
  EXPECT_EQ(live_objects, 1);

  *second.Receive() = new Counted;  // the earlier reference is released, not overwritten
  // Still one: the object held before was destroyed when Receive was called, and the new one took
  // its place.
  EXPECT_EQ(live_objects, 1);
  first = std::move(second);
  EXPECT_EQ(live_objects, 1);
  first.Reset();
  // The second Reset finds the reference already empty and must do nothing; another Release here
  // would touch a destroyed object.
  first.Reset();
  EXPECT_EQ(live_objects, 0);
}

TEST(AutomationStringTest, CopiesTheTextBehindItsByteLength) {
  const WCHAR text[] = u"a b\u00e9";
  BSTR copy = SysAllocString(text);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, text);
  EXPECT_EQ(SysStringLen(copy), 4u);
  // The 32-bit length just before the text counts bytes without the terminator: four UTF-16 units
  // make 8, while SysStringLen reports 4.
  EXPECT_EQ(reinterpret_cast<const std::uint32_t*>(copy)[-1], 8u);
  EXPECT_EQ(crt::wcscmp(copy, text), 0);
  SysFreeString(copy);

  // An empty text still gets a real, terminated string, whereas a null source gives null. Freeing
  // null is allowed.
  BSTR empty = SysAllocString(u"");
  EXPECT_EQ(SysStringLen(empty), 0u);
  EXPECT_EQ(empty[0], u'\0');
  SysFreeString(empty);
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  SysFreeString(nullptr);
}

TEST(CrtTest, ComparesWideTextByCodeUnit) {
  EXPECT_EQ(crt::wcscmp(u"image/jpeg", u"image/jpeg"), 0);
  EXPECT_NE(crt::wcscmp(u"image/jpeg", u"IMAGE/JPEG"), 0);
  // The shorter text is a prefix, so its terminator, 0, meets 'e' and makes it the lesser.
  EXPECT_LT(crt::wcscmp(u"image/jp", u"image/jpeg"), 0);
  // Units must compare as unsigned: 0xFFFF is above 0x61, but as a signed 16-bit value it would be
  // -1 and sort below.
  EXPECT_GT(crt::wcscmp(u"\uffff", u"a"), 0);
  EXPECT_EQ(crt::wcslen(u"four"), 4u);
}

}  // namespace
