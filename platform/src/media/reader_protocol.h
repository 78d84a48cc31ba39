// What the detector and its reader process say to each other over their
// socket: plain records of this one program, in the order below.
//
//   reader:   OpenReply, then OpenReply::streams StreamSummary records
//   detector: GrabRequest
//   reader:   GrabReply, then (when S_OK) the bitmap's BitmapBytes(geometry)
//             bytes
//
// and the reader ends. Nothing the reader sends is trusted before it is
// checked: it has parsed a stranger's file.
#pragma once

#include <cstdint>
#include <type_traits>

#include "media/frame/frame_source.h"
#include "platform/types.h"

namespace platform::media {

struct OpenReply {
  HRESULT status;         // DemuxedFile::Open's
  std::uint32_t streams;  // summaries that follow when the status is S_OK
};

struct GrabRequest {
  std::int32_t stream;
  double seconds;
  PictureGeometry geometry;
};

struct GrabReply {
  HRESULT status;  // ExtractFrameAt's
};

static_assert(std::is_trivially_copyable_v<OpenReply> &&
              std::is_trivially_copyable_v<GrabRequest> && std::is_trivially_copyable_v<GrabReply>);

}  // namespace platform::media
