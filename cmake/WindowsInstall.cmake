# What a Windows build installs, and the ZIP file CPack makes of it
# (kavrin-<version>-win64.zip): the three programs in bin\, kavrin-check's
# golden set in share\kavrin\check\ (where kavrin-check looks for it from
# itself), and in doc\ the README, the examples, the README's pictures and
# the manual pages as plain text.
install(TARGETS kavrin kavrin-plot kavrin-check RUNTIME DESTINATION bin)
install(DIRECTORY src/check/golden/ DESTINATION share/kavrin/check)

find_program(KAVRIN_GROFF groff)
if(NOT KAVRIN_GROFF)
  message(FATAL_ERROR "groff (Debian's groff-base) is needed to render the manual pages for Windows")
endif()
set(KAVRIN_TEXT_PAGES "")
foreach(page kavrin kavrin-plot kavrin-check)
  set(text ${PROJECT_BINARY_DIR}/man/${page}.txt)
  # Plain text: no overstriking for bold and underline, no escapes.
  add_custom_command(OUTPUT ${text}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
                     COMMAND ${KAVRIN_GROFF} -man -Tascii -P-cbou ${PROJECT_SOURCE_DIR}/docs/${page}.1 > ${text}
                     DEPENDS ${PROJECT_SOURCE_DIR}/docs/${page}.1
                     VERBATIM)
  list(APPEND KAVRIN_TEXT_PAGES ${text})
endforeach()
add_custom_target(kavrin_text_pages ALL DEPENDS ${KAVRIN_TEXT_PAGES})
install(FILES ${KAVRIN_TEXT_PAGES} DESTINATION doc/manual)

install(FILES README.md DESTINATION doc)
install(DIRECTORY examples/ DESTINATION doc/examples)
# The README shows its pictures by their paths in the source tree.
install(FILES docs/track.png docs/track-widths.png DESTINATION doc/docs)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME kavrin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_SYSTEM_NAME win64)
set(CPACK_PACKAGE_FILE_NAME kavrin-${PROJECT_VERSION}-win64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
