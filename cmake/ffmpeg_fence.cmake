# Keeps FFmpeg's headers out of every part of the platform but the reader.
# The lean FFmpeg's headers are reachable only through `stillgrab_ffmpeg`,
# which only the reader links; the system's sit on the compiler's default
# path, where any file could reach them. So for each FFmpeg header a fence
# header of the same name is made, whose only content is an error, and put
# ahead of the default path for every other part: a wrong include fails to
# build on either FFmpeg.
set(STILLGRAB_FFMPEG_FENCE_DIR "${PROJECT_BINARY_DIR}/ffmpeg_fence")
set(_stillgrab_fence_roots)
foreach(module IN ITEMS libavcodec libavformat libavfilter libavutil libswscale)
  pkg_get_variable(_stillgrab_module_includes ${module} includedir)
  list(APPEND _stillgrab_fence_roots ${_stillgrab_module_includes})
endforeach()
if(NOT STILLGRAB_SYSTEM_FFMPEG)
  list(APPEND _stillgrab_fence_roots "${STILLGRAB_FFMPEG_PREFIX}/include")
endif()
list(REMOVE_DUPLICATES _stillgrab_fence_roots)
file(REMOVE_RECURSE "${STILLGRAB_FFMPEG_FENCE_DIR}")
foreach(root IN LISTS _stillgrab_fence_roots)
  file(GLOB_RECURSE _stillgrab_ffmpeg_headers RELATIVE "${root}"
       "${root}/libav*/*.h" "${root}/libsw*/*.h" "${root}/libpostproc/*.h")
  foreach(header IN LISTS _stillgrab_ffmpeg_headers)
    file(WRITE "${STILLGRAB_FFMPEG_FENCE_DIR}/${header}"
         "#error \"FFmpeg's headers are the reader's alone (platform/src/reader)\"\n")
  endforeach()
endforeach()

# Fences `target` off FFmpeg's headers.
function(stillgrab_fence_ffmpeg target)
  target_include_directories(${target} BEFORE PRIVATE "${STILLGRAB_FFMPEG_FENCE_DIR}")
endfunction()
