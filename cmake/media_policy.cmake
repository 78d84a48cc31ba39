# Reads platform/src/reader/media.policy, the one list of the demuxers,
# decoders and parsers the tool lets a file reach, and writes the header
# reader/allowed_demuxers.h (kAllowedDemuxers, the names FFmpeg reports) into
# STILLGRAB_MEDIA_POLICY_INCLUDE_DIR. The list is read again whenever the file
# changes, so the detector's whitelist cannot fall behind the lean build's
# configure line, which scripts/build-ffmpeg reads from the same file.
set(STILLGRAB_MEDIA_POLICY "${PROJECT_SOURCE_DIR}/platform/src/reader/media.policy")
set(STILLGRAB_MEDIA_POLICY_INCLUDE_DIR "${PROJECT_BINARY_DIR}/media_policy")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${STILLGRAB_MEDIA_POLICY}")

file(STRINGS "${STILLGRAB_MEDIA_POLICY}" _stillgrab_policy_lines)
set(_stillgrab_reported_demuxers)
foreach(line IN LISTS _stillgrab_policy_lines)
  string(REGEX REPLACE "#.*" "" line "${line}")
  if(line MATCHES "^[ \t]*demuxer[ \t]+([a-z0-9_]+)[ \t]+([a-z0-9_]+)")
    list(APPEND _stillgrab_reported_demuxers "${CMAKE_MATCH_2}")
  elseif(line MATCHES "^[ \t]*demuxer")
    message(FATAL_ERROR "${STILLGRAB_MEDIA_POLICY}: a demuxer needs its configure name and "
                        "the name FFmpeg reports: ${line}")
  endif()
endforeach()
if(NOT _stillgrab_reported_demuxers)
  message(FATAL_ERROR "${STILLGRAB_MEDIA_POLICY} names no demuxer")
endif()
list(JOIN _stillgrab_reported_demuxers "," STILLGRAB_ALLOWED_DEMUXERS)

configure_file("${PROJECT_SOURCE_DIR}/cmake/allowed_demuxers.h.in"
               "${STILLGRAB_MEDIA_POLICY_INCLUDE_DIR}/reader/allowed_demuxers.h" @ONLY)
