#include "app/capture_session.h"

#include "platform/com.h"
#include "platform/gdiplus.h"

namespace {

constexpr UINT32 kImagingVersion = 1;

}  // namespace

CaptureSession::CaptureSession() {
  CoInitialize(nullptr);
  const GdiplusStartupInput startup{kImagingVersion, nullptr, FALSE, FALSE};
  // A failed start-up hands out no token, so there is nothing to give back.
  imaging_started_ = GdiplusStartup(&imaging_token_, &startup, nullptr) == Ok;
}

CaptureSession::~CaptureSession() {
  if (imaging_started_) {
    GdiplusShutdown(imaging_token_);
  }
  CoUninitialize();
}
