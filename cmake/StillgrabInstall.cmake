# What `cmake --install` puts under the prefix: both programs and their
# reader, their manual pages, the README and the copyright file, in the
# places GNUInstallDirs names.
include(GNUInstallDirs)

install(TARGETS stillgrab stillgrab-shot RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The reader program, which the tools start for every video and find from
# their own place (platform/src/broker/reader_program.h); nobody runs it by
# hand.
install(TARGETS stillgrab-reader RUNTIME DESTINATION ${STILLGRAB_READER_INSTALL_DIR})

# Manual pages are installed compressed, as Debian's policy asks; man reads
# them either way. -n keeps the build reproducible (no name or time inside).
find_program(STILLGRAB_GZIP gzip REQUIRED)
set(_stillgrab_man_pages stillgrab.1 stillgrab-shot.1)
set(_stillgrab_compressed_pages)
foreach(page IN LISTS _stillgrab_man_pages)
  set(source ${PROJECT_SOURCE_DIR}/docs/${page})
  set(compressed ${PROJECT_BINARY_DIR}/man/${page}.gz)
  add_custom_command(
    OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND ${STILLGRAB_GZIP} -9 -n -c ${source} > ${compressed}
    DEPENDS ${source}
    COMMENT "Compressing the manual page ${page}"
    VERBATIM)
  list(APPEND _stillgrab_compressed_pages ${compressed})
endforeach()
add_custom_target(man_pages ALL DEPENDS ${_stillgrab_compressed_pages})
install(FILES ${_stillgrab_compressed_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The licences of the programs and of what they carry and load, where Debian
# looks for them (the package's copyright file); it names the full text of
# stillgrab's own licence, LICENSE in the source, by Debian's copy.
include(StillgrabCopyright)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_BINARY_DIR}/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
