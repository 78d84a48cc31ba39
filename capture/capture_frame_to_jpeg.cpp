#include "capture/capture_frame_to_jpeg.h"

#include "capture/capture_frame.h"
#include "imaging/write_frame_as_jpeg.h"

namespace {

// stillgrab's own picture: the time it was given, the frame as the graph
// delivers it, a JPEG file at the encoder's defaults.
class JpegAtTime final : public CapturePlan {
 public:
  JpegAtTime(LPCWSTR outputPath, double seconds) : output_path_(outputPath), seconds_(seconds) {}

  std::optional<double> ChooseTime(IMediaDet&) override { return seconds_; }
  void Write(const BITMAPINFOHEADER& header, std::unique_ptr<BYTE[]> pixels) override {
    WriteFrameAsJpeg(header, std::move(pixels), output_path_);
  }

 private:
  LPCWSTR output_path_;
  double seconds_;
};

}  // namespace

HRESULT CaptureFrameToJpeg(LPCWSTR videoPath, LPCWSTR outputPath, double seconds) {
  JpegAtTime plan(outputPath, seconds);
  return CaptureFrame(videoPath, plan);
}
