# Which FFmpeg the platform layer links, as the target `stillgrab_ffmpeg`:
#   STILLGRAB_SYSTEM_FFMPEG=ON   the distribution's shared libraries, through
#                                pkg-config (for distributions that require it);
#   STILLGRAB_SYSTEM_FFMPEG=OFF  the static build made for this tool alone by
#                                scripts/build-ffmpeg, installed at
#                                STILLGRAB_FFMPEG_PREFIX (the script prints it).
# Both are the same FFmpeg version; the static one holds only the demuxers,
# parsers and decoders of platform/src/reader/media.policy, so it loads faster
# and exposes less, and reads what the system one reads through the
# detector's whitelist, made from the same file.
option(STILLGRAB_SYSTEM_FFMPEG "Link the system's shared FFmpeg libraries" ON)
set(STILLGRAB_FFMPEG_PREFIX "" CACHE PATH
    "Install prefix of the static FFmpeg from scripts/build-ffmpeg (STILLGRAB_SYSTEM_FFMPEG=OFF)")

find_package(PkgConfig REQUIRED)
set(_stillgrab_ffmpeg_modules libavformat libavfilter libavcodec libswscale libavutil)
add_library(stillgrab_ffmpeg INTERFACE)

if(STILLGRAB_SYSTEM_FFMPEG)
  pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET ${_stillgrab_ffmpeg_modules})
  target_link_libraries(stillgrab_ffmpeg INTERFACE PkgConfig::FFMPEG)
  message(STATUS "FFmpeg: the system's shared libraries ${FFMPEG_libavcodec_VERSION}")
  return()
endif()

set(_stillgrab_ffmpeg_pc "${STILLGRAB_FFMPEG_PREFIX}/lib/pkgconfig")
if(NOT EXISTS "${_stillgrab_ffmpeg_pc}/libavformat.pc")
  message(FATAL_ERROR
    "STILLGRAB_SYSTEM_FFMPEG is OFF but STILLGRAB_FFMPEG_PREFIX (\"${STILLGRAB_FFMPEG_PREFIX}\") "
    "holds no FFmpeg build. Pass -DSTILLGRAB_FFMPEG_PREFIX=\"$(scripts/build-ffmpeg)\", "
    "or -DSTILLGRAB_SYSTEM_FFMPEG=ON for the system's libraries.")
endif()

# Look only in the prefix, so the system's .pc files cannot stand in for it.
set(_stillgrab_saved_pc_path "$ENV{PKG_CONFIG_PATH}")
# Asked again at every configure: a new prefix (another configuration of the
# build) may need other system libraries.
set(ENV{PKG_CONFIG_PATH} "${_stillgrab_ffmpeg_pc}")
unset(__pkg_config_checked_FFMPEG_LEAN CACHE)
pkg_check_modules(FFMPEG_LEAN REQUIRED ${_stillgrab_ffmpeg_modules})
set(ENV{PKG_CONFIG_PATH} "${_stillgrab_saved_pc_path}")

# The static link line: FFmpeg's own libraries named by their archives, so
# that the linker cannot pick the system's shared ones of the same name, in
# pkg-config's order; then the system libraries they need, after all of them.
# (CMake keeps one copy of a repeated -lz, so leaving them in place between
# the archives would strand a later archive's need.)
set(_stillgrab_ffmpeg_archives)
set(_stillgrab_ffmpeg_system_libs)
foreach(flag IN LISTS FFMPEG_LEAN_STATIC_LDFLAGS)
  if(flag MATCHES "^-l(avformat|avfilter|avcodec|swscale|avutil)$")
    set(archive "${STILLGRAB_FFMPEG_PREFIX}/lib/lib${CMAKE_MATCH_1}.a")
    if(NOT EXISTS "${archive}")
      message(FATAL_ERROR "The FFmpeg build at ${STILLGRAB_FFMPEG_PREFIX} has no ${archive}")
    endif()
    list(APPEND _stillgrab_ffmpeg_archives "${archive}")
  elseif(NOT flag MATCHES "^-L")
    list(APPEND _stillgrab_ffmpeg_system_libs "${flag}")
  endif()
endforeach()
list(REMOVE_DUPLICATES _stillgrab_ffmpeg_archives)
list(REMOVE_DUPLICATES _stillgrab_ffmpeg_system_libs)

target_include_directories(stillgrab_ffmpeg SYSTEM INTERFACE "${STILLGRAB_FFMPEG_PREFIX}/include")
target_link_libraries(stillgrab_ffmpeg INTERFACE ${_stillgrab_ffmpeg_archives}
                      ${_stillgrab_ffmpeg_system_libs})
message(STATUS "FFmpeg: the static build at ${STILLGRAB_FFMPEG_PREFIX} ${FFMPEG_LEAN_libavcodec_VERSION}")
