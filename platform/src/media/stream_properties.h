// What the detector reports about one stream of an opened file.
#pragma once

#include "media/av_handles.h"
#include "platform/directshow.h"

namespace platform::media {

// A stream of moving pictures. Cover art and other attached pictures are
// stored as one-picture video streams but are not video.
bool IsVideoStream(const AVStream& stream);

// MEDIATYPE_Video for video streams, MEDIATYPE_Audio for audio,
// MEDIATYPE_Text for subtitles, MEDIATYPE_Stream for everything else
// (attached pictures, data, attachments).
GUID MajorTypeOf(const AVStream& stream);

// Frames per second of a video stream: its average rate, else the rate its
// timestamps suggest; 0 when neither is known.
double FrameRateOf(const AVStream& stream);

// The time one frame is shown, in 100-nanosecond units, rounded; 0 when the
// frame rate is not known.
REFERENCE_TIME FrameTimeOf(const AVStream& stream);

// The stream's duration in seconds, else the file's; 0 when neither is known.
double LengthOf(const AVFormatContext& file, const AVStream& stream);

}  // namespace platform::media
