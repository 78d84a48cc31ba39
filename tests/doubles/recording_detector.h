// A media detector, grabber, filter and graph that record every call made on
// them, for checking the order of calls and releases where the real detector
// cannot show it. Each object lives as long as the test's RecordingDetector;
// reference counts are tracked, never acted on.
#pragma once

#include <string>
#include <vector>

#include "platform/media_detector.h"

namespace doubles {

// What each stream of the pretend file is, and where a call should fail.
struct DetectorScript {
  std::vector<GUID> stream_major_types = {MEDIATYPE_Video};
  // Whether the stream's media type carries an interface reference, and a
  // format block that cbFormat does not own (cbFormat 0, pbFormat set).
  bool stream_type_has_unknown = false;
  bool stream_type_has_unowned_block = false;

  HRESULT create = S_OK;
  HRESULT put_filename = S_OK;
  HRESULT get_output_streams = S_OK;
  HRESULT put_current_stream = S_OK;
  HRESULT get_stream_media_type = S_OK;
  HRESULT enter_bitmap_grab_mode = S_OK;
  HRESULT get_sample_grabber = S_OK;
  bool sample_grabber_present = true;
  bool filter_view_present = true;
  HRESULT get_connected_media_type = S_OK;
  GUID connected_format_type = FORMAT_VideoInfo;
  ULONG connected_format_bytes = sizeof(VIDEOINFOHEADER);
  HRESULT query_filter_info = S_OK;
  bool graph_present = true;
  bool event_present = true;
  bool control_present = true;
  HRESULT run = S_OK;
  LONG frame_width = 4;
  LONG frame_height = 2;
  LONG reported_buffer_size = -1;  // -1: the size the frame's header describes
  // The size the copy claims to have made; -1: the bytes it really copied.
  LONG claimed_copy_size = -1;
  HRESULT copy_buffer = S_OK;
  // The detector's scaled frame (GetBitmapBits): its status, and the size
  // of the bits it reports; -1: a header and the pixels of the size asked.
  HRESULT get_bitmap_bits = S_OK;
  LONG reported_bits_size = -1;
};

class RecordingDetector;

// IUnknown bookkeeping shared by the pretend objects.
class RecordedObject {
 public:
  RecordedObject(RecordingDetector& owner, std::string name)
      : owner_(owner), name_(std::move(name)) {}
  ULONG references() const { return references_; }
  const std::string& name() const { return name_; }

 protected:
  ULONG RecordAddRef();
  ULONG RecordRelease();
  void Record(const std::string& call);
  RecordingDetector& owner_;

 private:
  std::string name_;
  ULONG references_ = 0;
};

class RecordingDetector {
 public:
  explicit RecordingDetector(DetectorScript script);
  ~RecordingDetector();

  // Registers a class factory that hands out this detector for CLSID_MediaDet
  // until the object is destroyed.
  void Register();

  // Every call in order, as "object.Method(args)" or "release object".
  const std::vector<std::string>& journal() const { return journal_; }
  // Only the releases, in order, by object name.
  std::vector<std::string> Releases() const;
  // Objects still holding references: each entry "name=count".
  std::vector<std::string> Leaks() const;

  const DetectorScript& script() const { return script_; }
  void Append(const std::string& entry) { journal_.push_back(entry); }

 private:
  struct Objects;
  DetectorScript script_;
  std::vector<std::string> journal_;
  Objects* objects_;
  DWORD cookie_ = 0;
};

}  // namespace doubles
