# Writes ${PROJECT_BINARY_DIR}/copyright, the Debian machine-readable
# copyright file of what this build installs: stillgrab's own licence, and
# the licences of the code the programs carry (libraries linked in
# statically) or load (shared libraries, named by their Debian packages).
# What a build carries differs: the lean build links FFmpeg and the C++
# runtime in, the build on the system's FFmpeg loads both. The file is put
# together from the paragraphs in cmake/copyright/ that fit this build.
# scripts/check-package holds the package's file to the libraries its
# programs really load.

set(_stillgrab_copyright_parts "${PROJECT_SOURCE_DIR}/cmake/copyright")

# Every library file or linker flag that the targets link, through their
# link dependencies (the targets' own names are left out).
function(_stillgrab_linked_items out)
  set(queue ${ARGN})
  set(seen)
  set(items)
  while(queue)
    list(POP_FRONT queue item)
    # A static library's private dependencies are kept as $<LINK_ONLY:...>.
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
    if(item IN_LIST seen)
      continue()
    endif()
    list(APPEND seen "${item}")
    if(TARGET "${item}")
      foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
        get_target_property(linked "${item}" ${property})
        if(linked)
          list(APPEND queue ${linked})
        endif()
      endforeach()
      get_target_property(location "${item}" IMPORTED_LOCATION)
      if(location)
        list(APPEND items "${location}")
      endif()
    else()
      list(APPEND items "${item}")
    endif()
  endwhile()
  set(${out} "${items}" PARENT_SCOPE)
endfunction()

# The reader links the media libraries, the tools the image codecs.
_stillgrab_linked_items(_stillgrab_linked stillgrab stillgrab-shot stillgrab-reader)
set(_stillgrab_zimg_items "${_stillgrab_linked}")
# Outside platform/, its pkg-config target is only a name: PkgConfig::ZIMG.
list(FILTER _stillgrab_zimg_items INCLUDE REGEX "zimg|ZIMG")
set(_stillgrab_zimg_static_items "${_stillgrab_zimg_items}")
list(FILTER _stillgrab_zimg_static_items INCLUDE REGEX "libzimg\\.a$")

get_target_property(_stillgrab_link_options stillgrab LINK_OPTIONS)
if(NOT _stillgrab_link_options)
  set(_stillgrab_link_options "")
endif()

set(_stillgrab_copyright_files stillgrab)
set(_stillgrab_loaded)  # comment lines, one entry per package

# FFmpeg.
if(STILLGRAB_SYSTEM_FFMPEG)
  string(CONCAT STILLGRAB_COPYRIGHT_BUILD
         "This is the build on Debian's shared FFmpeg libraries. Debian builds\n"
         " them with --enable-gpl, under the GNU GPL, version 2 or later.\n"
         " stillgrab's own code may be used under the GPL as well (LGPL-2.1,\n"
         " section 3), and the programs with those libraries are under the GNU\n"
         " GPL, version 2 or later, as a whole.")
  list(APPEND _stillgrab_loaded
       " - libavformat59, libavfilter8, libavcodec59, libswscale6 and libavutil57:\n"
       "   FFmpeg as Debian builds it, GPL-2+.\n")
else()
  string(CONCAT STILLGRAB_COPYRIGHT_BUILD
         "This is the lean build: FFmpeg's libraries, built for stillgrab alone\n"
         " with only the formats it reads, are linked in statically.")
  # The Debian source version scripts/build-ffmpeg built, as it recorded it;
  # an older build did not, and was made from the system's version then.
  set(STILLGRAB_FFMPEG_SOURCE_VERSION "")
  if(EXISTS "${STILLGRAB_FFMPEG_PREFIX}/source-version")
    file(STRINGS "${STILLGRAB_FFMPEG_PREFIX}/source-version" STILLGRAB_FFMPEG_SOURCE_VERSION
         LIMIT_COUNT 1)
  else()
    execute_process(COMMAND dpkg-query -W -f=\${source:Version} libavcodec-dev
                    OUTPUT_VARIABLE STILLGRAB_FFMPEG_SOURCE_VERSION ERROR_QUIET)
  endif()
  if(NOT STILLGRAB_FFMPEG_SOURCE_VERSION)
    message(FATAL_ERROR "Cannot tell which FFmpeg source version the build at "
                        "${STILLGRAB_FFMPEG_PREFIX} comes from; the copyright file must name it. "
                        "Build it again with scripts/build-ffmpeg.")
  endif()
  list(APPEND _stillgrab_copyright_files ffmpeg-static.in)
  list(APPEND _stillgrab_loaded
       " - libdav1d6: dav1d, FFmpeg's AV1 decoder, BSD-2-clause.\n"
       " - zlib1g: zlib, Zlib.\n")
endif()

# The C++ runtime.
if("-static-libstdc++" IN_LIST _stillgrab_link_options)
  list(APPEND _stillgrab_copyright_files gcc-runtime-static.in)
else()
  list(APPEND _stillgrab_loaded
       " - libstdc++6 and libgcc-s1: the GNU C++ library and GCC's support\n"
       "   library, GPL-3+ with the GCC Runtime Library Exception 3.1.\n")
endif()

# zimg, where colour conversion links it.
if(_stillgrab_zimg_static_items)
  list(APPEND _stillgrab_copyright_files zimg-static)
elseif(_stillgrab_zimg_items)
  list(APPEND _stillgrab_loaded " - libzimg2: zimg, WTFPL-2.\n")
endif()

list(APPEND _stillgrab_loaded
     " - libjpeg62-turbo: libjpeg-turbo, under the IJG licence, BSD-3-clause\n"
     "   and Zlib. This software is based in part on the work of the\n"
     "   Independent JPEG Group.\n"
     " - libpng16-16: libpng, for stillgrab-shot's PNG pictures, under the PNG\n"
     "   Reference Library License version 2 (libpng-2.0).\n"
     " - libc6: the GNU C Library, LGPL-2.1+.")
string(CONCAT STILLGRAB_COPYRIGHT_LOADED ${_stillgrab_loaded})

list(APPEND _stillgrab_copyright_files lgpl-2.1)
file(READ "${_stillgrab_copyright_parts}/header.in" _stillgrab_copyright)
foreach(part IN LISTS _stillgrab_copyright_files)
  file(READ "${_stillgrab_copyright_parts}/${part}" text)
  string(APPEND _stillgrab_copyright "\n${text}")
endforeach()
file(GLOB _stillgrab_all_parts "${_stillgrab_copyright_parts}/*")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_stillgrab_all_parts})
file(CONFIGURE OUTPUT "${PROJECT_BINARY_DIR}/copyright" CONTENT "${_stillgrab_copyright}" @ONLY)
