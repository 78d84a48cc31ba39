// A stand-in for the imaging library's encoder listing, bitmaps and saving,
// linked in its place so that the lookup and the writer can be given any
// table (one without a JPEG encoder, which the real library always has), and
// a count of the C heap calls made while it runs (the test executable wraps
// malloc and free).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/gdiplus.h"

namespace fake_imaging {

struct FakeEncoder {
  CLSID clsid;
  std::optional<std::u16string> mime_type;  // nullopt: the entry's MimeType is null
};

struct FakeLibrary {
  std::vector<FakeEncoder> encoders;
  // Replaces the block size the listing reports (the count stays that of
  // `encoders`).
  std::optional<UINT> reported_size;
  // What filling the block answers. On a failure the block still receives
  // the table, as a library that wrote part of it before failing would leave
  // it: a lookup that searches it anyway finds its entries.
  Status fill_status = Ok;
  // Makes every malloc fail.
  bool fail_allocations = false;

  // Observed.
  std::vector<CLSID> saves;  // the encoder each save was asked to use
  int bitmaps_created = 0;
  int bitmaps_disposed = 0;
  int fill_calls = 0;
  int allocations = 0;  // malloc calls, failed ones included
  int unfreed = 0;      // blocks handed out and not yet freed
};

// The library the fake serves; reset by the test before each lookup.
FakeLibrary& Library();

}  // namespace fake_imaging
