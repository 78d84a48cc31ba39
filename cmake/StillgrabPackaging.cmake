# The Debian package: `cpack -G DEB` in the build folder. Its dependencies are
# read from the installed binaries by dpkg-shlibdeps (package dpkg-dev).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME stillgrab)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "stillgrab developers")
set(CPACK_PACKAGE_CONTACT "stillgrab developers <dev@stillgrab.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "take one still picture out of a video file as a JPEG")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
# Debian ships stripped binaries; the build may carry debug information.
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # stillgrab_<version>-<release>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Which build the package holds, for `apt show`: the one to install is the
# lean build (scripts/package).
if(STILLGRAB_SYSTEM_FFMPEG)
  set(_stillgrab_package_build
      "This is the build on Debian's shared FFmpeg libraries, which it loads
at every start.")
else()
  set(_stillgrab_package_build
      "This is the lean build: it carries FFmpeg's libraries inside, built for
it alone with only the formats it reads, and loads no FFmpeg library.")
endif()
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "stillgrab is made to be started by other programs and scripts, unattended,
on files of any origin: it takes the frame on screen at a given second,
writes it as a JPEG image, prints nothing and always exits with status 0.
Whether a picture was made is seen in whether the file exists. Callers put
the video path in argument 0; see stillgrab(1).
.
stillgrab-shot is the same capture for people at a terminal: an ordinary
command line, a time in seconds or [[HH:]MM:]SS, and an answer saying why
no picture was made.
.
It reads MP4, Matroska, WebM, AVI, MPEG-TS and other common containers
through the FFmpeg libraries.
.
${_stillgrab_package_build}")

# Files that only the Debian package holds, not a `cmake --install` tree:
# Debian's changelog, gzipped -9n as the manual pages are, and lintian's
# overrides, each with the reason lintian's finding is wanted. Those on the
# FFmpeg linked in are the lean build's alone: the build on Debian's FFmpeg
# embeds none, and lintian counts an override nothing matches as a finding.
set(_stillgrab_debian_changelog ${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz)
add_custom_command(
  OUTPUT ${_stillgrab_debian_changelog}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/debian
  COMMAND ${STILLGRAB_GZIP} -9 -n -c ${PROJECT_SOURCE_DIR}/cmake/debian/changelog
          > ${_stillgrab_debian_changelog}
  DEPENDS ${PROJECT_SOURCE_DIR}/cmake/debian/changelog
  COMMENT "Compressing the Debian changelog"
  VERBATIM)
add_custom_target(debian_changelog ALL DEPENDS ${_stillgrab_debian_changelog})
install(FILES ${_stillgrab_debian_changelog} DESTINATION ${CMAKE_INSTALL_DOCDIR}
        COMPONENT debian EXCLUDE_FROM_ALL)

set(_stillgrab_override_parts ${PROJECT_SOURCE_DIR}/cmake/debian/lintian-overrides)
if(NOT STILLGRAB_SYSTEM_FFMPEG)
  list(APPEND _stillgrab_override_parts ${PROJECT_SOURCE_DIR}/cmake/debian/lintian-overrides-lean)
endif()
set(_stillgrab_overrides "")
foreach(part IN LISTS _stillgrab_override_parts)
  file(READ ${part} text)
  string(APPEND _stillgrab_overrides "\n${text}")
endforeach()
string(STRIP "${_stillgrab_overrides}" _stillgrab_overrides)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_stillgrab_override_parts})
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/debian/lintian-overrides
     CONTENT "${_stillgrab_overrides}\n" @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/debian/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME stillgrab
        COMPONENT debian EXCLUDE_FROM_ALL)
# Everything `cmake --install` puts, then the package's own files.
set(CPACK_INSTALL_CMAKE_PROJECTS
    "${PROJECT_BINARY_DIR};${PROJECT_NAME};ALL;/"
    "${PROJECT_BINARY_DIR};${PROJECT_NAME};debian;/")

include(CPack)
