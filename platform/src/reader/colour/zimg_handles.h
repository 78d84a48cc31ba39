// Owning handles for zimg's objects and the aligned memory its graphs work in.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>

#include <zimg.h>

#include "platform/types.h"

namespace platform::reader {

struct ZimgGraphDeleter {
  void operator()(zimg_filter_graph* graph) const { zimg_filter_graph_free(graph); }
};
using ZimgGraphPtr = std::unique_ptr<zimg_filter_graph, ZimgGraphDeleter>;

struct AlignedDeleter {
  void operator()(void* block) const { std::free(block); }
};
using AlignedBlock = std::unique_ptr<void, AlignedDeleter>;

// zimg reads and writes planes at addresses and strides that are multiples
// of this (32 bytes for AVX2, 64 for the 512-bit instructions it may pick).
inline constexpr std::size_t kZimgAlignment = 64;

// The bytes rounded up to a whole number of alignment units.
inline constexpr std::size_t AlignedSize(std::size_t bytes) {
  return (bytes + kZimgAlignment - 1) / kZimgAlignment * kZimgAlignment;
}

// An uninitialised block of at least `bytes` (one unit for 0) at a
// kZimgAlignment boundary; null when memory runs out.
inline AlignedBlock AllocateAligned(std::size_t bytes) {
  return AlignedBlock(std::aligned_alloc(kZimgAlignment, AlignedSize(bytes == 0 ? 1 : bytes)));
}

// zimg's error codes as this platform's statuses: E_OUTOFMEMORY;
// VFW_E_INVALIDMEDIATYPE for a picture or conversion it does not handle;
// E_FAIL for the rest.
HRESULT StatusFromZimgError(zimg_error_code_e error);

}  // namespace platform::reader
