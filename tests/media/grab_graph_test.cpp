// The detector's grab graph and its sample grabber: identity, references,
// and what a run leaves in the grabber for each outcome of the frame source.
// The graph is built here as the detector builds it, with a frame source
// that stands in for the decoder, so that every outcome can be had at will.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "capture/media_type.h"
#include "components/grab_graph.h"
#include "components/rgb24_format.h"
#include "media_test_support.h"

namespace {

using media_test::RefCount;
using platform::components::DescribeRgb24Frame;
using platform::components::FrameSource;
using platform::components::GrabGraph;
using platform::components::RefPtr;
using platform::picture::FrameBytes;
using platform::picture::PictureGeometry;

// An odd size: rows of 33 pixels take 99 bytes, padded to 100.
constexpr int kWidth = 33;
constexpr int kHeight = 17;
// 17 rows of 100 bytes make 1700 bytes, padding included.
constexpr LONG kFrameBytes = 100 * kHeight;
// REFERENCE_TIME counts units of 100 ns, so a second is 10,000,000 units and 10,000,000 / 25 =
// 400,000.
constexpr REFERENCE_TIME kFrameTime = 400'000;  // 25 frames a second
// A status that the graph has no reason to produce for a good frame, so that finding it in the
// event shows the source's own status was passed on.
constexpr HRESULT kDecodeFailure = VFW_E_UNSUPPORTED_STREAM;

std::vector<BYTE> TestFrame(std::size_t bytes = kFrameBytes) {
  std::vector<BYTE> frame(bytes);
  for (std::size_t i = 0; i < frame.size(); ++i) {
    // The pattern repeats every 251 bytes, out of step with the 100-byte rows: rows 0, 1, 2 and 3
    // begin with 0, 100, 200 and 49. A copy that is shifted by a row or a byte therefore fails the
    // comparison.
    frame[i] = static_cast<BYTE>(i % 251);
  }
  return frame;
}

// The counter is borrowed, not copied: the source keeps the pointer and adds one per call, so the
// int must outlive every graph that may still run the source. Null means no counting.
FrameSource GivesFrame(int* calls = nullptr) {
  return [calls](FrameBytes* frame) {
    if (calls != nullptr) {
      ++*calls;
    }
    *frame = FrameBytes(TestFrame());
    return S_OK;
  };
}

// S_FALSE is a success code, so this is the case of a source that worked but had nothing to show
// at that time, as opposed to Fails.
FrameSource GivesNoFrame() {
  return [](FrameBytes* frame) {
    *frame = FrameBytes();
    return S_FALSE;
  };
}

FrameSource Fails() {
  return [](FrameBytes*) { return kDecodeFailure; };
}

// Reports success with 1699 bytes instead of 1700. The graph has to compare the size with its
// format, as the status alone gives no hint.
FrameSource GivesShortFrame() {
  return [](FrameBytes* frame) {
    *frame = FrameBytes(TestFrame(kFrameBytes - 1));
    return S_OK;
  };
}

// A graph as the detector builds it for a kWidth × kHeight picture, and one
// reference to its grabber.
struct Graph {
  explicit Graph(FrameSource source) {
    VIDEOINFOHEADER format{};
    // EXPECT is used because ASSERT macros cannot be used in a constructor. A failure leaves the
    // grabber null, which tests can check before they use it.
    EXPECT_EQ(DescribeRgb24Frame(PictureGeometry{kWidth, kHeight}, kFrameTime, &format), S_OK);
    EXPECT_EQ(GrabGraph::Create(format, std::move(source), &graph), S_OK);
    if (graph) {
      *grabber.Receive() = graph->NewGrabberReference();
    }
  }

  // The interface type supplies its own IID through kIid, so the type and the identifier asked for
  // cannot disagree. The returned owner holds the reference that QueryInterface added.
  template <class Interface>
  OwnedInterface<Interface> Query(IUnknown* object) {
    OwnedInterface<Interface> found;
    EXPECT_EQ(object->QueryInterface(Interface::kIid, found.ReceiveVoid()), S_OK);
    return found;
  }
  // The graph answers several interfaces that each derive from IUnknown. Going through
  // IFilterGraph names which of these bases is meant.
  IUnknown* GraphIdentity() const { return static_cast<IFilterGraph*>(graph.Get()); }
  OwnedInterface<IMediaControl> Control() { return Query<IMediaControl>(GraphIdentity()); }
  OwnedInterface<IMediaEvent> Event() { return Query<IMediaEvent>(GraphIdentity()); }

  // Members are destroyed in reverse order, so the grabber reference goes before the graph
  // reference unless a test resets them itself.
  RefPtr<GrabGraph> graph;
  OwnedInterface<ISampleGrabber> grabber;
};

// ---------------------------------------------------------------------------
// Runs

struct RunOutcome {
  const char* name;
  std::function<FrameSource()> source;
  LONG event_code;
  HRESULT event_status;
  bool buffered;
};

void PrintTo(const RunOutcome& outcome, std::ostream* out) {
  *out << outcome.name;
}

class RunOutcomeTest : public testing::TestWithParam<RunOutcome> {};

TEST_P(RunOutcomeTest, CompletesOrAbortsAndBuffersOnlyARealFrame) {
  Graph graph(GetParam().source());
  ASSERT_TRUE(graph.grabber);
  // Buffering has to be on before the run, because the frame passes the grabber during Run.
  graph.grabber->SetBufferSamples(TRUE);

  // Run reports S_OK even if the source fails; the failure appears only in the event that follows.
  // A caller that looked at this status alone would take an abort for a good run.
  EXPECT_EQ(graph.Control()->Run(), S_OK);

  LONG code = 0;
  // The wait also succeeds after an abort. Only the code it writes tells EC_ERRORABORT from
  // EC_COMPLETE.
  EXPECT_EQ(graph.Event()->WaitForCompletion(static_cast<LONG>(INFINITE), &code), S_OK);
  EXPECT_EQ(code, GetParam().event_code);
  LONG size = -1;
  // A null buffer asks for the size alone, which also tells whether a frame is held.
  EXPECT_EQ(graph.grabber->GetCurrentBuffer(&size, nullptr),
            GetParam().buffered ? S_OK : VFW_E_WRONG_STATE);
  EXPECT_EQ(size, GetParam().buffered ? kFrameBytes : 0);

  // The same outcome as an event, handed out once.
  LONG_PTR param1 = 0;
  LONG_PTR param2 = 0;
  // Waiting for completion has not used up the event, so it can still be read here. The second
  // GetEvent finds the queue empty and, with a timeout of 0, gives E_ABORT at once.
  ASSERT_EQ(graph.Event()->GetEvent(&code, &param1, &param2, 0), S_OK);
  EXPECT_EQ(code, GetParam().event_code);
  EXPECT_EQ(param1, GetParam().event_status);
  EXPECT_EQ(graph.Event()->GetEvent(&code, &param1, &param2, 0), E_ABORT);
}

// GivesFrame needs a lambda around it because it takes a parameter, and its default value is not
// part of the function's type. The sources without parameters can be named directly.
INSTANTIATE_TEST_SUITE_P(
    Sources, RunOutcomeTest,
    testing::Values(RunOutcome{"frame", [] { return GivesFrame(); }, EC_COMPLETE, S_OK, true},
                    RunOutcome{"no_frame_at_that_time", GivesNoFrame, EC_COMPLETE, S_OK, false},
                    RunOutcome{"decoder_failure", Fails, EC_ERRORABORT, kDecodeFailure, false},
                    RunOutcome{"frame_of_wrong_size", GivesShortFrame, EC_ERRORABORT, E_UNEXPECTED,
                               false}),
    [](const testing::TestParamInfo<RunOutcome>& info) { return std::string(info.param.name); });

TEST(GrabGraphTest, WaitWithoutARunReturnsAtOnce) {
  Graph graph(GivesFrame());
  LONG code = -1;
  // With an infinite timeout this call would hang the test if the graph waited for a run that
  // never started, so it has to refuse first. It also clears the code.
  EXPECT_EQ(graph.Event()->WaitForCompletion(static_cast<LONG>(INFINITE), &code),
            VFW_E_WRONG_STATE);
  EXPECT_EQ(code, 0);
}

TEST(GrabGraphTest, StopRewindsSoThatTheNextRunStreamsAgain) {
  int calls = 0;
  // The source holds the address of calls, which is declared first and so outlives the graph.
  Graph graph(GivesFrame(&calls));
  OwnedInterface<IMediaControl> control = graph.Control();
  LONG code = 0;

  control->Run();
  control->Run();  // already running: the stream has ended, nothing more comes
  EXPECT_EQ(calls, 1);

  control->Stop();
  // Stop also takes back the completion of the last run; otherwise a wait could report the old
  // outcome before the next run has started.
  EXPECT_EQ(graph.Event()->WaitForCompletion(0, &code), VFW_E_WRONG_STATE);
  control->Run();
  EXPECT_EQ(calls, 2);
  // A timeout of 0 is enough, as the run has already ended when Run returns.
  EXPECT_EQ(graph.Event()->WaitForCompletion(0, &code), S_OK);
}

TEST(GrabGraphTest, ANewRunDropsTheSampleOfTheLastOne) {
  bool first = true;
  Graph graph([&first](FrameBytes* frame) {
    // exchange gives true on the first call and false from then on, so the first run delivers a
    // frame and the second finds none. The flag is captured by reference and must outlive the
    // graph.
    const bool give = std::exchange(first, false);
    *frame = give ? FrameBytes(TestFrame()) : FrameBytes();
    return give ? S_OK : S_FALSE;
  });
  graph.grabber->SetBufferSamples(TRUE);
  OwnedInterface<IMediaControl> control = graph.Control();
  LONG size = 0;
  control->Run();
  ASSERT_EQ(graph.grabber->GetCurrentBuffer(&size, nullptr), S_OK);

  control->Stop();
  control->Run();

  // If the second run left the old sample in place, a caller would be given the picture of the
  // first run as the result of the second.
  EXPECT_EQ(graph.grabber->GetCurrentBuffer(&size, nullptr), VFW_E_WRONG_STATE);
  EXPECT_EQ(size, 0);
}

// ---------------------------------------------------------------------------
// The grabber's buffer

class GrabberBufferTest : public testing::Test {
 protected:
  // Both settings are made before Run, since they apply to the frame that run delivers. A failed
  // ASSERT in here returns only from this helper, not from the test that called it.
  void RunOnce(BOOL buffer) {
    ASSERT_TRUE(graph_.grabber);
    graph_.grabber->SetOneShot(TRUE);
    graph_.grabber->SetBufferSamples(buffer);
    ASSERT_EQ(graph_.Control()->Run(), S_OK);
  }

  // GoogleTest builds a new fixture object for each test, so every test starts with a graph that
  // has not run.
  Graph graph_{GivesFrame()};
};

TEST_F(GrabberBufferTest, NothingBufferedBeforeARun) {
  // A value other than zero, so that the zero expected below must have been written by the refused
  // call.
  LONG size = 123;
  std::vector<BYTE> buffer(kFrameBytes);
  EXPECT_EQ(graph_.grabber->GetCurrentBuffer(&size, reinterpret_cast<LONG*>(buffer.data())),
            VFW_E_WRONG_STATE);
  EXPECT_EQ(size, 0);
}

TEST_F(GrabberBufferTest, NothingBufferedWhenBufferingIsOff) {
  RunOnce(FALSE);
  LONG size = 123;
  EXPECT_EQ(graph_.grabber->GetCurrentBuffer(&size, nullptr), VFW_E_WRONG_STATE);
  EXPECT_EQ(size, 0);
}

TEST_F(GrabberBufferTest, CopiesTheFrameIntoABufferThatIsLargeEnough) {
  RunOnce(TRUE);
  // Eight spare bytes follow the 1700 of the frame. They keep 0xEE unless the copy runs past the
  // end.
  std::vector<BYTE> buffer(kFrameBytes + 8, 0xEE);
  LONG size = static_cast<LONG>(buffer.size());

  // The size goes both ways: 1708 bytes of room go in, and the 1700 bytes used come out. The cast
  // is needed because the interface types the buffer as LONG* although it receives bytes.
  ASSERT_EQ(graph_.grabber->GetCurrentBuffer(&size, reinterpret_cast<LONG*>(buffer.data())), S_OK);

  EXPECT_EQ(size, kFrameBytes);
  const std::vector<BYTE> expected = TestFrame();
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), buffer.begin()));
  EXPECT_EQ(buffer[kFrameBytes], 0xEE);  // nothing written past the frame
}

TEST_F(GrabberBufferTest, RefusesABufferTooSmallAndWritesNothing) {
  RunOnce(TRUE);
  std::vector<BYTE> buffer(kFrameBytes, 0xEE);
  // The grabber is told 1699 bytes while the vector really holds 1700. A copy made in spite of the
  // refusal would then stay inside the vector and show up as changed bytes.
  LONG size = kFrameBytes - 1;

  EXPECT_EQ(graph_.grabber->GetCurrentBuffer(&size, reinterpret_cast<LONG*>(buffer.data())),
            E_OUTOFMEMORY);

  EXPECT_EQ(buffer, std::vector<BYTE>(kFrameBytes, 0xEE));
}

TEST_F(GrabberBufferTest, SizeIsNeeded) {
  RunOnce(TRUE);
  // A frame is held at this point, so E_POINTER can only come from the missing size.
  EXPECT_EQ(graph_.grabber->GetCurrentBuffer(nullptr, nullptr), E_POINTER);
}

// ---------------------------------------------------------------------------
// Connection and media types

TEST(GrabberConnectionTest, ConnectedTypeIsAFullUncompressedBottomUpBitmapRecord) {
  Graph graph(GivesFrame());
  AM_MEDIA_TYPE type{};
  ASSERT_EQ(graph.grabber->GetConnectedMediaType(&type), S_OK);

  EXPECT_TRUE(IsEqualGUID(type.majortype, MEDIATYPE_Video));
  EXPECT_TRUE(IsEqualGUID(type.subtype, MEDIASUBTYPE_RGB24));
  EXPECT_TRUE(IsEqualGUID(type.formattype, FORMAT_VideoInfo));
  EXPECT_TRUE(type.bFixedSizeSamples);
  EXPECT_FALSE(type.bTemporalCompression);
  EXPECT_EQ(type.lSampleSize, static_cast<ULONG>(kFrameBytes));
  EXPECT_EQ(type.pUnk, nullptr);
  ASSERT_EQ(type.cbFormat, sizeof(VIDEOINFOHEADER));
  ASSERT_NE(type.pbFormat, nullptr);
  VIDEOINFOHEADER info;
  // The format block is handed out as plain bytes, so it is copied into a real VIDEOINFOHEADER
  // after its length has been checked.
  std::memcpy(&info, type.pbFormat, sizeof(info));
  EXPECT_EQ(info.AvgTimePerFrame, kFrameTime);
  EXPECT_EQ(info.rcSource.right, kWidth);
  EXPECT_EQ(info.rcSource.bottom, kHeight);
  const BITMAPINFOHEADER& header = info.bmiHeader;
  EXPECT_EQ(header.biSize, sizeof(BITMAPINFOHEADER));
  EXPECT_EQ(header.biWidth, kWidth);
  EXPECT_EQ(header.biHeight, kHeight);  // positive: bottom-up
  EXPECT_EQ(header.biPlanes, 1);
  EXPECT_EQ(header.biBitCount, 24);
  EXPECT_EQ(header.biCompression, BI_RGB);
  EXPECT_EQ(header.biSizeImage, static_cast<DWORD>(kFrameBytes));
  // The caller owns the format block that came with the type and has to free it; the struct itself
  // is on the stack.
  ReleaseMediaTypeFields(type);
}

// What the grabber and graph do not offer answers E_NOTIMPL, clears what it
// would have handed out, takes no reference to what it is given, and leaves
// the graph as it was: stopped, connected as before, and running as before.
struct UnofferedCall {
  const char* name;
  // `out` is where the call hands something out; null for a call that has
  // nothing to hand out.
  std::function<HRESULT(ISampleGrabber&, GrabGraph&, IUnknown& given, void** out)> call;
  bool hands_out;
};

void PrintTo(const UnofferedCall& call, std::ostream* out) {
  *out << call.name;
}

class UnofferedCallTest : public testing::TestWithParam<UnofferedCall> {};

TEST_P(UnofferedCallTest, AnswersNotImplementedAndChangesNothing) {
  Graph graph(GivesFrame());
  // The grabber's own filter interface serves as the object handed in. It is a real COM object, so
  // a reference taken to it would show in its count.
  OwnedInterface<IBaseFilter> given = graph.Query<IBaseFilter>(graph.grabber.Get());
  const ULONG given_refs = RefCount(given.Get());
  // A marker that is not null and is never dereferenced. It shows whether a refused call cleared
  // its output or just left it alone.
  void* out = reinterpret_cast<void*>(0x1);

  EXPECT_EQ(GetParam().call(*graph.grabber.Get(), *graph.graph.Get(), *given.Get(),
                            GetParam().hands_out ? &out : nullptr),
            E_NOTIMPL);

  if (GetParam().hands_out) {
    EXPECT_EQ(out, nullptr);
  }
  EXPECT_EQ(RefCount(given.Get()), given_refs);
  LONG code = 0;  // no run began: nothing to wait for
  // A refused Pause, for example, must not count as the start of a run, or this wait would no
  // longer be refused.
  EXPECT_EQ(graph.Event()->WaitForCompletion(0, &code), VFW_E_WRONG_STATE);
  AM_MEDIA_TYPE type{};
  ASSERT_EQ(graph.grabber->GetConnectedMediaType(&type), S_OK);
  EXPECT_TRUE(IsEqualGUID(type.subtype, MEDIASUBTYPE_RGB24));
  EXPECT_EQ(type.lSampleSize, static_cast<ULONG>(kFrameBytes));
  ReleaseMediaTypeFields(type);
  // A run still buffers the frame, and calls nothing it was given.
  graph.grabber->SetBufferSamples(TRUE);
  ASSERT_EQ(graph.Control()->Run(), S_OK);
  LONG size = 0;
  EXPECT_EQ(graph.grabber->GetCurrentBuffer(&size, nullptr), S_OK);
  EXPECT_EQ(size, kFrameBytes);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, UnofferedCallTest,
    testing::Values(
        UnofferedCall{"grabber_SetMediaType",
                      [](ISampleGrabber& grabber, GrabGraph&, IUnknown&, void**) {
                        AM_MEDIA_TYPE type{};
                        type.majortype = MEDIATYPE_Video;
                        type.subtype = MEDIASUBTYPE_RGB24;
                        // This is the very type the grabber is already connected with, and it is
                        // still refused: the call is not offered at all, whatever the type.
                        return grabber.SetMediaType(&type);
                      },
                      false},
        UnofferedCall{"grabber_buffer_callback",
                      [](ISampleGrabber& grabber, GrabGraph&, IUnknown& given, void**) {
                        // Any object stands for the callback: it must be
                        // neither kept nor called.
                        return grabber.SetCallback(reinterpret_cast<ISampleGrabberCB*>(&given), 1);
                      },
                      false},
        UnofferedCall{"grabber_GetCurrentSample",
                      [](ISampleGrabber& grabber, GrabGraph&, IUnknown&, void** out) {
                        // The cast lets one untyped pointer in the test serve calls that hand out
                        // different interfaces.
                        return grabber.GetCurrentSample(reinterpret_cast<IMediaSample**>(out));
                      },
                      true},
        UnofferedCall{"graph_FindFilterByName",
                      [](ISampleGrabber&, GrabGraph& graph, IUnknown&, void** out) {
                        return graph.FindFilterByName(GrabGraph::kGrabberName,
                                                      reinterpret_cast<IBaseFilter**>(out));
                      },
                      true},
        UnofferedCall{"graph_AddFilter",
                      [](ISampleGrabber&, GrabGraph& graph, IUnknown& given, void**) {
                        // The downcast is valid because the test obtained the given object as an
                        // IBaseFilter before passing it on as IUnknown.
                        return graph.AddFilter(static_cast<IBaseFilter*>(&given), u"Another");
                      },
                      false},
        UnofferedCall{
            "graph_Pause",
            [](ISampleGrabber&, GrabGraph& graph, IUnknown&, void**) { return graph.Pause(); },
            false}),
    [](const testing::TestParamInfo<UnofferedCall>& info) { return std::string(info.param.name); });

TEST(GrabberCallbackTest, NoCallbackIsAcceptedForEitherMethod) {
  Graph graph(GivesFrame());
  // Null asks for no callback, which is how things already stand, so it succeeds for both methods,
  // 0 and 1. There is no method 2, and a null callback does not excuse the bad index.
  EXPECT_EQ(graph.grabber->SetCallback(nullptr, 0), S_OK);
  EXPECT_EQ(graph.grabber->SetCallback(nullptr, 1), S_OK);
  EXPECT_EQ(graph.grabber->SetCallback(nullptr, 2), E_INVALIDARG);
}

// ---------------------------------------------------------------------------
// Identity and references

enum class Object { kGrabber, kGraph };

// One row: which of the two objects is asked, for which interface, and whether it must answer.
struct InterfaceQuery {
  const char* name;
  Object object;
  const IID* iid;
  bool found;
};

void PrintTo(const InterfaceQuery& query, std::ostream* out) {
  *out << query.name;
}

class QueryInterfaceTest : public testing::TestWithParam<InterfaceQuery> {};

TEST_P(QueryInterfaceTest, AnswersItsInterfacesWithOneIdentityAndMissesCleanly) {
  Graph graph(GivesFrame());
  // Both branches are brought to IUnknown*, as the conditional needs one common type.
  IUnknown* object = GetParam().object == Object::kGrabber
                         ? static_cast<IUnknown*>(graph.grabber.Get())
                         : graph.GraphIdentity();
  const ULONG refs_before = RefCount(object);
  void* found = reinterpret_cast<void*>(0x1);

  const HRESULT hr = object->QueryInterface(*GetParam().iid, &found);

  if (!GetParam().found) {
    EXPECT_EQ(hr, E_NOINTERFACE);
    EXPECT_EQ(found, nullptr);
    // A miss must add no reference: the caller gets null and so has nothing to release.
    EXPECT_EQ(RefCount(object), refs_before);
    return;
  }
  ASSERT_EQ(hr, S_OK);
  ASSERT_NE(found, nullptr);
  // Every COM interface begins with the methods of IUnknown, so whatever came back can be used
  // through that type without knowing which interface it is.
  auto* answered = static_cast<IUnknown*>(found);
  // The count belongs to the object and not to the single interface, so a reference through any of
  // them shows here as one more.
  EXPECT_EQ(RefCount(object), refs_before + 1);
  // Every interface leads back to the one identity.
  void* identity = nullptr;
  void* expected_identity = nullptr;
  ASSERT_EQ(answered->QueryInterface(IID_IUnknown, &identity), S_OK);
  ASSERT_EQ(object->QueryInterface(IID_IUnknown, &expected_identity), S_OK);
  EXPECT_EQ(identity, expected_identity);
  // Each successful query added a reference. All three are given back, so the last check finds the
  // starting count.
  static_cast<IUnknown*>(identity)->Release();
  static_cast<IUnknown*>(expected_identity)->Release();
  answered->Release();
  EXPECT_EQ(RefCount(object), refs_before);
}

// Grabber and graph are separate objects, so neither answers for an interface of the other. Those
// rows expect a miss.
INSTANTIATE_TEST_SUITE_P(
    Interfaces, QueryInterfaceTest,
    testing::Values(
        InterfaceQuery{"grabber_ISampleGrabber", Object::kGrabber, &IID_ISampleGrabber, true},
        InterfaceQuery{"grabber_IBaseFilter", Object::kGrabber, &IID_IBaseFilter, true},
        InterfaceQuery{"grabber_IMediaFilter", Object::kGrabber, &IID_IMediaFilter, true},
        InterfaceQuery{"grabber_IPersist", Object::kGrabber, &IID_IPersist, true},
        InterfaceQuery{"grabber_IMediaControl", Object::kGrabber, &IID_IMediaControl, false},
        InterfaceQuery{"grabber_IFilterGraph", Object::kGrabber, &IID_IFilterGraph, false},
        InterfaceQuery{"graph_IFilterGraph", Object::kGraph, &IID_IFilterGraph, true},
        InterfaceQuery{"graph_IMediaControl", Object::kGraph, &IID_IMediaControl, true},
        InterfaceQuery{"graph_IMediaEvent", Object::kGraph, &IID_IMediaEvent, true},
        InterfaceQuery{"graph_IDispatch", Object::kGraph, &IID_IDispatch, true},
        InterfaceQuery{"graph_ISampleGrabber", Object::kGraph, &IID_ISampleGrabber, false},
        InterfaceQuery{"graph_IBaseFilter", Object::kGraph, &IID_IBaseFilter, false},
        InterfaceQuery{"graph_IMediaDet", Object::kGraph, &IID_IMediaDet, false}),
    [](const testing::TestParamInfo<InterfaceQuery>& info) {
      return std::string(info.param.name);
    });

TEST(GrabberInGraphTest, FilterInfoNamesTheGraphWithACountedReference) {
  Graph graph(GivesFrame());
  OwnedInterface<IBaseFilter> filter = graph.Query<IBaseFilter>(graph.grabber.Get());
  IFilterGraph* own_graph = graph.graph.Get();
  // Taken before the call so that the reference handed out in FILTER_INFO shows as exactly one
  // more. The caller has to release it, as the test does below.
  const ULONG graph_refs = RefCount(own_graph);
  FILTER_INFO info{};

  ASSERT_EQ(filter->QueryFilterInfo(&info), S_OK);

  EXPECT_EQ(info.pGraph, own_graph);
  EXPECT_EQ(std::u16string(info.achName), u"Sample Grabber");
  EXPECT_EQ(RefCount(own_graph), graph_refs + 1);
  info.pGraph->Release();
  EXPECT_EQ(RefCount(own_graph), graph_refs);
}

TEST(GrabberInGraphTest, GrabberThatOutlivesItsGraphNoLongerNamesIt) {
  Graph graph(GivesFrame());
  OwnedInterface<IBaseFilter> filter = graph.Query<IBaseFilter>(graph.grabber.Get());
  // The grabber must keep no counted reference to its graph, or the graph would survive this
  // reset. It has to forget the graph as that dies, or pGraph would point to freed memory.
  graph.graph.Reset();  // the last reference: the graph dies, the grabber lives on

  FILTER_INFO info{};
  ASSERT_EQ(filter->QueryFilterInfo(&info), S_OK);
  EXPECT_EQ(info.pGraph, nullptr);
  AM_MEDIA_TYPE type{};
  // The connection goes with the graph, so the type that was there before is no longer given.
  EXPECT_EQ(graph.grabber->GetConnectedMediaType(&type), VFW_E_NOT_CONNECTED);
  EXPECT_EQ(RefCount(graph.grabber.Get()), 2u);  // grabber and filter views, nothing else
}

TEST(GrabberInGraphTest, GraphThatOutlivesTheUsersGrabberStillRuns) {
  Graph graph(GivesFrame());
  OwnedInterface<IMediaControl> control = graph.Control();
  // The control interface still holds a reference to the graph, and the graph keeps its grabber,
  // so neither reset ends what the run needs.
  graph.grabber.Reset();
  graph.graph.Reset();

  EXPECT_EQ(control->Run(), S_OK);
  // The event interface is reached from the control one, the only way left to the graph after the
  // resets.
  OwnedInterface<IMediaEvent> event = graph.Query<IMediaEvent>(control.Get());
  LONG code = 0;
  EXPECT_EQ(event->WaitForCompletion(0, &code), S_OK);
  EXPECT_EQ(code, EC_COMPLETE);
}

}  // namespace
