#include "media/frame/frame_source.h"

namespace platform::media {

std::size_t BitmapStride(int width) {
  return (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t{3};
}

HRESULT DescribePicture(const AVStream&, PictureGeometry*) {
  return E_NOTIMPL;
}

HRESULT ExtractFrameAt(AVFormatContext&, int, double, const PictureGeometry&, std::vector<BYTE>*) {
  return E_NOTIMPL;
}

}  // namespace platform::media
