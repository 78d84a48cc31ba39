# Keeps the media libraries' headers (FFmpeg's and zimg's) to the reader,
# and the image codecs' (libjpeg's and libpng's) to the imaging library. The lean FFmpeg's headers are
# reachable only through `stillgrab_ffmpeg`, which only the reader links; but
# the system's FFmpeg, zimg and libjpeg sit on the compiler's default path,
# where any file could reach them. So for each of their headers a fence
# header of the same name is made, whose only content is an error, and put
# ahead of the default path for every part that must not see them: a wrong
# include fails to build, on either FFmpeg.
# Cached: the parts outside the platform are fenced from the top folder.
set(STILLGRAB_FENCE_DIR "${PROJECT_BINARY_DIR}/fences" CACHE INTERNAL "")
file(REMOVE_RECURSE "${STILLGRAB_FENCE_DIR}")

# Writes a fence header into fence `fence` for each header (a path relative
# to its include root) found under `root` by the globs.
function(_stillgrab_fence_headers fence message root)
  file(GLOB_RECURSE headers RELATIVE "${root}" ${ARGN})
  foreach(header IN LISTS headers)
    file(WRITE "${STILLGRAB_FENCE_DIR}/${fence}/${header}" "#error \"${message}\"\n")
  endforeach()
endfunction()

set(_stillgrab_media_message "FFmpeg's and zimg's headers are the reader's alone (platform/src/reader)")
set(_stillgrab_ffmpeg_roots)
foreach(module IN ITEMS libavcodec libavformat libavfilter libavutil libswscale)
  pkg_get_variable(_stillgrab_module_includes ${module} includedir)
  list(APPEND _stillgrab_ffmpeg_roots ${_stillgrab_module_includes})
endforeach()
if(NOT STILLGRAB_SYSTEM_FFMPEG)
  list(APPEND _stillgrab_ffmpeg_roots "${STILLGRAB_FFMPEG_PREFIX}/include")
endif()
list(REMOVE_DUPLICATES _stillgrab_ffmpeg_roots)
foreach(root IN LISTS _stillgrab_ffmpeg_roots)
  _stillgrab_fence_headers(media "${_stillgrab_media_message}" "${root}"
    "${root}/libav*/*.h" "${root}/libsw*/*.h" "${root}/libpostproc/*.h")
endforeach()
foreach(root IN LISTS ZIMG_INCLUDE_DIRS CMAKE_C_IMPLICIT_INCLUDE_DIRECTORIES)
  _stillgrab_fence_headers(media "${_stillgrab_media_message}" "${root}" "${root}/zimg.h"
    "${root}/zimg++.hpp")
endforeach()
set(_stillgrab_imaging_message
    "libjpeg's and libpng's headers are the imaging library's alone (platform/src/gdiplus)")
foreach(root IN LISTS JPEG_INCLUDE_DIRS PNG_INCLUDE_DIRS CMAKE_C_IMPLICIT_INCLUDE_DIRECTORIES)
  _stillgrab_fence_headers(imaging "${_stillgrab_imaging_message}" "${root}"
    "${root}/jpeglib.h" "${root}/jerror.h" "${root}/jconfig.h" "${root}/jmorecfg.h"
    "${root}/turbojpeg.h" "${root}/*/jconfig.h" "${root}/png.h" "${root}/pngconf.h"
    "${root}/pnglibconf.h" "${root}/libpng16/*.h")
endforeach()
# Always made, so that a fence stands even where a library's headers were
# not found where looked for.
file(WRITE "${STILLGRAB_FENCE_DIR}/media/zimg.h" "#error \"${_stillgrab_media_message}\"\n")
file(WRITE "${STILLGRAB_FENCE_DIR}/imaging/jpeglib.h" "#error \"${_stillgrab_imaging_message}\"\n")
file(WRITE "${STILLGRAB_FENCE_DIR}/imaging/png.h" "#error \"${_stillgrab_imaging_message}\"\n")

# Fences `target` off the headers of `fence`: media (FFmpeg and zimg) or
# imaging (libjpeg and libpng).
function(stillgrab_fence target fence)
  target_include_directories(${target} BEFORE PRIVATE "${STILLGRAB_FENCE_DIR}/${fence}")
endfunction()
