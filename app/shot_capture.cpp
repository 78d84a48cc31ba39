#include "app/shot_capture.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "capture/capture_frame.h"
#include "common/owned_interface.h"
#include "imaging/save_frame.h"

namespace {

// A frame whose start the time falls on, within rounding of the seconds, is
// the one on screen.
constexpr double kFrameTimeTolerance = 1e-6;

// Where the chosen stream's first frame is shown, in seconds into the file:
// 0 from a detector that does not say.
double StreamStart(IMediaDet& detector) {
  OwnedInterface<IMediaDetStreamStart> start;
  double seconds = 0;
  if (FAILED(detector.QueryInterface(IID_IMediaDetStreamStart, start.ReceiveVoid())) ||
      FAILED(start->get_StreamStart(&seconds)) || !std::isfinite(seconds) || seconds < 0) {
    return 0;
  }
  return seconds;
}

// The request's choices for the capture, with each fact noted as the
// capture learns it: the time from the stream's length, the size fitted
// into the box, and the picture saved to its file or encoded whole into
// memory.
class ShotPlan final : public CapturePlan {
 public:
  ShotPlan(const ShotRequest& request, ShotFacts* facts) : request_(request), facts_(facts) {}

  // The answer tells the video's own length, and a share is of it: asked
  // for measured where the container does not state it. A detector that
  // cannot measure leaves the length as stated.
  void PrepareDetector(IMediaDet& detector) override {
    OwnedInterface<IMediaDetMeasuredLength> measured;
    if (SUCCEEDED(detector.QueryInterface(IID_IMediaDetMeasuredLength, measured.ReceiveVoid()))) {
      measured->put_MeasureLengths(TRUE);
    }
  }

  std::optional<double> ChooseTime(IMediaDet& detector) override {
    facts_->has_video_stream = true;
    double length = 0;
    if (SUCCEEDED(detector.get_StreamLength(&length)) && length > 0) {
      facts_->length = length;
    }
    facts_->start = StreamStart(detector);
    const std::optional<double> seconds =
        ResolveShotTime(request_.time, facts_->length.value_or(0), facts_->start);
    if (!seconds) {
      facts_->length_needed = true;
      return std::nullopt;
    }
    double rate = 0;
    if (SUCCEEDED(detector.get_FrameRate(&rate)) && rate > 0 && std::isfinite(rate)) {
      rate_ = rate;
    }
    // The keyframe's time is known once its frame has come.
    if (!request_.keyframe || !ChooseKeyframes(detector)) {
      NoteTime(*seconds);
    }
    return seconds;
  }

  PictureSize ChooseSize(PictureSize delivered) override {
    facts_->size = request_.box ? FitInside(delivered, *request_.box) : delivered;
    return *facts_->size;
  }

  void Write(const BITMAPINFOHEADER& header, std::unique_ptr<BYTE[]> pixels) override {
    if (frame_choice_) {
      double seconds = 0;
      if (SUCCEEDED(frame_choice_->get_GrabbedFrameTime(&seconds))) {
        NoteTime(seconds);
      }
      frame_choice_.Reset();
    }
    facts_->save_status =
        request_.output != nullptr
            ? SaveFrameToFile(header, std::move(pixels), request_.encoding, request_.output)
            : EncodeFrameInMemory(header, std::move(pixels), request_.encoding, &facts_->picture);
  }

 private:
  // Has the detector's grabs take keyframes, through the extension that
  // tells the time of the frame taken too; false, and nothing changed, for
  // a detector without it.
  bool ChooseKeyframes(IMediaDet& detector) {
    OwnedInterface<IMediaDetFrameChoice> choice;
    if (FAILED(detector.QueryInterface(IID_IMediaDetFrameChoice, choice.ReceiveVoid())) ||
        !choice || FAILED(choice->put_GrabMode(kGrabKeyframe))) {
      return false;
    }
    frame_choice_ = std::move(choice);
    return true;
  }

  // The time the picture is taken at, and the number of the frame on
  // screen then, counted from the stream's first frame, which is on screen
  // until then.
  void NoteTime(double seconds) {
    facts_->seconds = seconds;
    if (rate_) {
      const double into_stream = std::max(seconds - facts_->start, 0.0);
      facts_->frame = static_cast<LONGLONG>(std::floor(into_stream * *rate_ + kFrameTimeTolerance));
    }
  }

  const ShotRequest& request_;
  ShotFacts* facts_;
  std::optional<double> rate_;  // the stream's frames a second, when known
  // With keyframes asked for: where the detector says which frame it took.
  OwnedInterface<IMediaDetFrameChoice> frame_choice_;
};

}  // namespace

ShotFacts CaptureShot(const ShotRequest& request) {
  ShotFacts facts;
  ShotPlan plan(request, &facts);
  facts.status = CaptureFrame(request.video, plan, &facts.run_status);
  return facts;
}
