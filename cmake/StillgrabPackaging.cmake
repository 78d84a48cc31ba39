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

include(CPack)
