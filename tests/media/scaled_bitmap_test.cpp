// GetBitmapBits on the real detector: the frame at a size the caller picks,
// through the same conversion as the graph's frame.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "capture/media_type.h"
#include "media_fixtures.h"
#include "media_test_support.h"
#include "reader/search/frame_source.h"

namespace {

using media_test::OpenOn;

constexpr LONG kWidth = 64;  // VideoMp4's picture
constexpr LONG kHeight = 48;
constexpr double kMiddle = 0.5;
constexpr LONG kHeaderBytes = sizeof(BITMAPINFOHEADER);

LONG BitmapBytes(LONG width, LONG height) {
  return static_cast<LONG>(platform::picture::BitmapStride(width)) * height;
}

// The header and rows GetBitmapBits gives at that size; empty on failure,
// with the status in *status.
std::vector<char> Bits(IMediaDet& detector, double seconds, LONG width, LONG height,
                       HRESULT* status) {
  LONG size = 0;
  *status = detector.GetBitmapBits(seconds, &size, nullptr, width, height);
  if (FAILED(*status)) {
    return {};
  }
  std::vector<char> bits(static_cast<std::size_t>(size));
  *status = detector.GetBitmapBits(seconds, &size, bits.data(), width, height);
  if (FAILED(*status)) {
    return {};
  }
  EXPECT_EQ(static_cast<std::size_t>(size), bits.size());
  return bits;
}

// The frame the graph of bitmap-grab mode delivers at that time.
std::vector<char> GraphFrame(IMediaDet& detector, double seconds) {
  EXPECT_EQ(detector.EnterBitmapGrabMode(seconds), S_OK);
  OwnedInterface<ISampleGrabber> grabber;
  OwnedInterface<IBaseFilter> filter;
  OwnedInterface<IMediaControl> control;
  EXPECT_EQ(detector.GetSampleGrabber(grabber.Receive()), S_OK);
  if (!grabber) {
    return {};
  }
  grabber->QueryInterface(IID_IBaseFilter, filter.ReceiveVoid());
  FILTER_INFO info{};
  EXPECT_EQ(filter->QueryFilterInfo(&info), S_OK);
  info.pGraph->QueryInterface(IID_IMediaControl, control.ReceiveVoid());
  info.pGraph->Release();
  grabber->SetBufferSamples(TRUE);
  EXPECT_EQ(control->Run(), S_OK);
  LONG size = 0;
  EXPECT_EQ(grabber->GetCurrentBuffer(&size, nullptr), S_OK);
  std::vector<char> bytes(static_cast<std::size_t>(size));
  EXPECT_EQ(grabber->GetCurrentBuffer(&size, reinterpret_cast<LONG*>(bytes.data())), S_OK);
  return bytes;
}

BITMAPINFOHEADER HeaderOf(const std::vector<char>& bits) {
  BITMAPINFOHEADER header{};
  std::memcpy(&header, bits.data(), sizeof header);
  return header;
}

TEST(ScaledBitmapTest, SizeAloneIsAnsweredWithoutAFrame) {
  OwnedInterface<IMediaDet> detector = OpenOn(media_test::VideoMp4(), 0);
  ASSERT_TRUE(detector);
  LONG size = 0;
  // Even a time past the end: nothing is read for the size.
  EXPECT_EQ(detector->GetBitmapBits(1000, &size, nullptr, 30, 20), S_OK);
  EXPECT_EQ(size, kHeaderBytes + BitmapBytes(30, 20));
}

TEST(ScaledBitmapTest, AtThePictureSizeItIsTheGraphsFrame) {
  OwnedInterface<IMediaDet> detector = OpenOn(media_test::VideoMp4(), 0);
  ASSERT_TRUE(detector);
  HRESULT status = E_FAIL;
  const std::vector<char> bits = Bits(*detector.Get(), kMiddle, kWidth, kHeight, &status);
  ASSERT_EQ(status, S_OK);
  const std::vector<char> frame = GraphFrame(*detector.Get(), kMiddle);
  ASSERT_EQ(bits.size(), kHeaderBytes + frame.size());
  EXPECT_TRUE(std::equal(frame.begin(), frame.end(), bits.begin() + kHeaderBytes));
}

// A quarter of the picture, both ways: each pixel near the mean of the 4x4
// block of the full frame it stands for, and the header says what follows.
TEST(ScaledBitmapTest, ASmallerSizeIsTheFrameScaledDown) {
  OwnedInterface<IMediaDet> detector = OpenOn(media_test::VideoMp4(), 0);
  ASSERT_TRUE(detector);
  constexpr int kFactor = 4;
  constexpr LONG kSmallWidth = kWidth / kFactor;
  constexpr LONG kSmallHeight = kHeight / kFactor;
  HRESULT status = E_FAIL;
  const std::vector<char> bits = Bits(*detector.Get(), kMiddle, kSmallWidth, kSmallHeight, &status);
  ASSERT_EQ(status, S_OK);
  const BITMAPINFOHEADER header = HeaderOf(bits);
  EXPECT_EQ(header.biSize, sizeof(BITMAPINFOHEADER));
  EXPECT_EQ(header.biWidth, kSmallWidth);
  EXPECT_EQ(header.biHeight, kSmallHeight);  // bottom-up
  EXPECT_EQ(header.biBitCount, 24);
  EXPECT_EQ(header.biCompression, static_cast<DWORD>(BI_RGB));
  EXPECT_EQ(header.biSizeImage, static_cast<DWORD>(BitmapBytes(kSmallWidth, kSmallHeight)));
  ASSERT_EQ(bits.size(), kHeaderBytes + header.biSizeImage);

  const std::vector<char> frame = GraphFrame(*detector.Get(), kMiddle);
  const std::size_t small_stride = platform::picture::BitmapStride(kSmallWidth);
  const std::size_t stride = platform::picture::BitmapStride(kWidth);
  const auto* small = reinterpret_cast<const unsigned char*>(bits.data() + kHeaderBytes);
  const auto* full = reinterpret_cast<const unsigned char*>(frame.data());
  // The mean difference from the block means of the full frame, read with
  // the small picture's rows as they are or upside down.
  const auto mean_difference = [&](bool upside_down) {
    long total = 0;
    for (int y = 0; y < kSmallHeight; ++y) {
      const int row = upside_down ? kSmallHeight - 1 - y : y;
      for (int x = 0; x < kSmallWidth; ++x) {
        for (int c = 0; c < 3; ++c) {
          int sum = 0;
          for (int dy = 0; dy < kFactor; ++dy) {
            for (int dx = 0; dx < kFactor; ++dx) {
              sum += full[(y * kFactor + dy) * stride + (x * kFactor + dx) * 3 + c];
            }
          }
          total += std::abs(small[row * small_stride + x * 3 + c] - sum / (kFactor * kFactor));
        }
      }
    }
    return static_cast<double>(total) / (kSmallWidth * kSmallHeight * 3);
  };
  // The filter is sharper than a block mean, so the picture is not the mean
  // exactly; but it is far nearer to it than the same picture upside down.
  EXPECT_LT(mean_difference(false), mean_difference(true) / 2);
  EXPECT_LT(mean_difference(false), 24.0);
}

struct Refusal {
  const char* name;
  double seconds;
  LONG width;
  LONG height;
  HRESULT status;
};

void PrintTo(const Refusal& refusal, std::ostream* out) {
  *out << refusal.name;
}

class ScaledBitmapRefusalTest : public testing::TestWithParam<Refusal> {};

TEST_P(ScaledBitmapRefusalTest, NothingIsWritten) {
  const Refusal& refusal = GetParam();
  OwnedInterface<IMediaDet> detector = OpenOn(media_test::VideoMp4(), 0);
  ASSERT_TRUE(detector);
  constexpr char kUntouched = 0x5A;
  std::vector<char> buffer(kHeaderBytes + BitmapBytes(kWidth, kHeight), kUntouched);
  auto size = static_cast<LONG>(buffer.size());
  EXPECT_EQ(
      detector->GetBitmapBits(refusal.seconds, &size, buffer.data(), refusal.width, refusal.height),
      refusal.status);
  EXPECT_EQ(std::count(buffer.begin(), buffer.end(), kUntouched),
            static_cast<std::ptrdiff_t>(buffer.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Requests, ScaledBitmapRefusalTest,
    testing::Values(Refusal{"PastTheEnd", 5, kWidth, kHeight, kStatusNoFrameAtTime},
                    Refusal{"NegativeTime", -1, kWidth, kHeight, E_INVALIDARG},
                    Refusal{"NaNTime", std::numeric_limits<double>::quiet_NaN(), kWidth, kHeight,
                            E_INVALIDARG},
                    Refusal{"ZeroWidth", kMiddle, 0, kHeight, E_INVALIDARG},
                    Refusal{"NegativeHeight", kMiddle, kWidth, -kHeight, E_INVALIDARG},
                    Refusal{"BeyondTheLargestSide", kMiddle, 16385, 16, E_INVALIDARG},
                    // The buffer holds the picture's own size, not twice it.
                    Refusal{"BufferTooSmall", kMiddle, 2 * kWidth, 2 * kHeight, E_OUTOFMEMORY}),
    [](const testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

TEST(ScaledBitmapTest, OnlyAVideoStream) {
  OwnedInterface<IMediaDet> detector = OpenOn(media_test::AudioThenVideoMkv(), 0);
  ASSERT_TRUE(detector);
  LONG size = 0;
  EXPECT_EQ(detector->GetBitmapBits(0, &size, nullptr, kWidth, kHeight), VFW_E_INVALIDMEDIATYPE);
  EXPECT_EQ(detector->GetBitmapBits(0, nullptr, nullptr, kWidth, kHeight), E_POINTER);
}

}  // namespace
