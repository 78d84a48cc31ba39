// The platform facilities a capture needs, for the span of one run.
#pragma once

#include "platform/types.h"

// Opens the component-object apartment, then starts the imaging library;
// on destruction shuts the library down and closes the apartment, in that
// order. Neither failure is acted on: the capture then fails by itself, and
// every front end reports it its own way.
class CaptureSession {
 public:
  CaptureSession();
  ~CaptureSession();
  CaptureSession(const CaptureSession&) = delete;
  CaptureSession& operator=(const CaptureSession&) = delete;

 private:
  ULONG_PTR imaging_token_ = 0;
  bool imaging_started_ = false;
};
