# What a Windows build installs, and the ZIP file CPack makes of it
# (kavrin-<version>-win64.zip): the three programs in bin\, kavrin-check's
# golden set in share\kavrin\check\ (where kavrin-check looks for it from
# itself), and in doc\ the README, the licence, the examples, the README's pictures and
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

install(FILES README.md LICENSE DESTINATION doc)
install(DIRECTORY examples/ DESTINATION doc/examples)
# The README shows its pictures by their paths in the source tree.
install(FILES docs/track.png docs/track-widths.png DESTINATION doc/docs)

set(CPACK_GENERATOR ZIP)
# The programs' package alone: the library's headers and archive (the
# component "dev") are for building on Linux.
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL Unspecified)
set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_PACKAGE_NAME kavrin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_SYSTEM_NAME win64)
set(KAVRIN_PACKAGE_NAME kavrin-${PROJECT_VERSION}-win64)
set(CPACK_PACKAGE_FILE_NAME ${KAVRIN_PACKAGE_NAME})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)

# The ZIP file, and the installer made from it (cmake/windows-msi.sh, with
# Debian's wixl and msibuild): kavrin-<version>-win64.zip and .msi in the
# build folder.
add_custom_target(kavrin_packages
  COMMAND ${CMAKE_CPACK_COMMAND} -G ZIP --config ${PROJECT_BINARY_DIR}/CPackConfig.cmake
  COMMAND bash ${PROJECT_SOURCE_DIR}/cmake/windows-msi.sh ${KAVRIN_PACKAGE_NAME}.zip ${KAVRIN_PACKAGE_NAME}.msi
          ${PROJECT_VERSION}
  WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
  DEPENDS kavrin kavrin-plot kavrin-check kavrin_text_pages
  VERBATIM)
