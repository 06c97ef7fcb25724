# What `cmake --install` puts where, and the Debian packages CPack makes of
# it, one for each install component. The component "cli" (package kavrin):
# the three commands in bin/, their manual pages (compressed, as Debian keeps
# them) in share/man/man1/, kavrin-check's golden set in share/kavrin/check/,
# the README, the examples and the README's picture in share/doc/kavrin/,
# with the licence as Debian's machine-readable copyright file. "dev"
# (libkavrin-dev), the library, is installed by src/library/, "python"
# (python3-kavrin), the module, by python/.
if(WIN32)
  # A Windows build is packaged as a ZIP file and an installer instead.
  include(${CMAKE_CURRENT_LIST_DIR}/WindowsInstall.cmake)
  return()
endif()
include(GNUInstallDirs)

install(TARGETS kavrin kavrin-plot RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT cli)
# kavrin-check finds its golden set at ../share/kavrin/check from itself.
install(PROGRAMS src/check/kavrin-check DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT cli)
install(DIRECTORY src/check/golden/ DESTINATION ${CMAKE_INSTALL_DATADIR}/kavrin/check COMPONENT cli)

set(KAVRIN_MAN_PAGES kavrin.1 kavrin-plot.1 kavrin-check.1)
find_program(KAVRIN_GZIP gzip)
set(KAVRIN_INSTALLED_MAN_PAGES "")
foreach(page IN LISTS KAVRIN_MAN_PAGES)
  if(KAVRIN_GZIP)
    # -n: no name or time stamp inside, so the package is the same every build.
    add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/man/${page}.gz
                       COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
                       COMMAND ${KAVRIN_GZIP} -9nc ${PROJECT_SOURCE_DIR}/docs/${page} > ${PROJECT_BINARY_DIR}/man/${page}.gz
                       DEPENDS ${PROJECT_SOURCE_DIR}/docs/${page}
                       VERBATIM)
    list(APPEND KAVRIN_INSTALLED_MAN_PAGES ${PROJECT_BINARY_DIR}/man/${page}.gz)
  else()
    list(APPEND KAVRIN_INSTALLED_MAN_PAGES ${PROJECT_SOURCE_DIR}/docs/${page})
  endif()
endforeach()
add_custom_target(kavrin_man_pages ALL DEPENDS ${KAVRIN_INSTALLED_MAN_PAGES})
install(FILES ${KAVRIN_INSTALLED_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT cli)

install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT cli)
install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples COMPONENT cli)
# The README shows its pictures by their paths in the source tree.
install(FILES docs/track.png docs/track-widths.png DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs COMPONENT cli)

# The copyright file made from LICENSE, so that the licence text stands once:
# its holder line, and its text as the field's continuation lines (each
# indented by a blank, an empty line written as " .").
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE KAVRIN_LICENSE)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" _ "${KAVRIN_LICENSE}")
set(KAVRIN_COPYRIGHT_HOLDER "${CMAKE_MATCH_1}")
string(REGEX MATCH "Permission is hereby granted.*[^\n]" KAVRIN_LICENSE_TEXT "${KAVRIN_LICENSE}")
if(NOT KAVRIN_COPYRIGHT_HOLDER OR NOT KAVRIN_LICENSE_TEXT)
  message(FATAL_ERROR "LICENSE is not the MIT licence with one copyright line")
endif()
string(REPLACE "\n\n" "\n.\n" KAVRIN_LICENSE_TEXT "${KAVRIN_LICENSE_TEXT}")
string(REPLACE "\n" "\n " KAVRIN_LICENSE_TEXT " ${KAVRIN_LICENSE_TEXT}")
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/copyright @ONLY CONTENT
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: kavrin

Files: *
Copyright: @KAVRIN_COPYRIGHT_HOLDER@
License: Expat
@KAVRIN_LICENSE_TEXT@
")
# Every package holds the copyright file in its own share/doc/<package>/.
install(FILES ${PROJECT_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT cli)

# One Debian package per install component. A package of its own is one
# more entry in KAVRIN_PACKAGES and its CPACK_DEBIAN_<COMPONENT>_* fields.
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(KAVRIN_PACKAGES cli dev)
if(KAVRIN_PYTHON)
  list(APPEND KAVRIN_PACKAGES python)
endif()
set(CPACK_COMPONENTS_ALL ${KAVRIN_PACKAGES})
set(CPACK_PACKAGE_NAME kavrin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "The kavrin developers <kavrin@example.org>")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
if(CMAKE_CROSSCOMPILING)
  # CPack would name the host's architecture; Debian's name for the target's.
  if(CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
  else()
    message(FATAL_ERROR "no Debian architecture known for ${CMAKE_SYSTEM_PROCESSOR}")
  endif()
endif()

# kavrin: the three commands, their manual pages, the golden set, the
# README and the examples.
set(CPACK_DEBIAN_CLI_PACKAGE_NAME kavrin)
set(CPACK_DEBIAN_CLI_PACKAGE_SECTION science)
set(CPACK_DEBIAN_CLI_DESCRIPTION
    "thin out a polyline with a channel test\n"
    "kavrin reads a text file of points, keeps the first two, then walks the\n"
    "line with a channel test and writes the kept points as fixed-point text.\n"
    "kavrin-plot draws a point file and its reduction as one SVG picture, to\n"
    "see what a channel width does before choosing one. kavrin-check runs\n"
    "kavrin on a golden set of cases, each decided by one rounding rule, to\n"
    "show that this host writes the same bytes.")
# CPack's dependency scan needs both tools; a machine may have neither.
find_program(KAVRIN_DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(KAVRIN_FILE file)
if(CMAKE_EXE_LINKER_FLAGS MATCHES "(^| )-static( |$)")
  # Every program linked statically (as a cross build links them) needs no
  # library at run time, so the package depends on nothing.
elseif(KAVRIN_DPKG_SHLIBDEPS AND KAVRIN_FILE)
  set(CPACK_DEBIAN_CLI_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SHLIBDEPS ON)
else()
  # What the C++ runtime of this Debian release needs, named by hand.
  set(KAVRIN_CXX_RUNTIME "libc6 (>= 2.34), libgcc-s1 (>= 3.0), libstdc++6 (>= 11)")
  set(CPACK_DEBIAN_CLI_PACKAGE_DEPENDS "${KAVRIN_CXX_RUNTIME}")
endif()

# libkavrin-dev: the library's headers, archive, CMake package and kavrin.pc.
install(FILES ${PROJECT_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/libkavrin-dev COMPONENT dev)
set(CPACK_DEBIAN_DEV_PACKAGE_NAME libkavrin-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_DESCRIPTION
    "kavrin's channel thinning of a polyline as a C++ library\n"
    "libkavrin gives the indices of the points that the kavrin command keeps,\n"
    "to the bit, for points as doubles or as number texts, without its limit\n"
    "of points. This package holds the headers (kavrin/thin.h), the static\n"
    "library, its CMake package (find_package(kavrin)) and kavrin.pc.")

# python3-kavrin: the module kavrin, for the Python 3 it was built with.
if(KAVRIN_PYTHON)
  install(FILES ${PROJECT_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/python3-kavrin
          COMPONENT python)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-kavrin)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "${KAVRIN_PYTHON_DEPENDS}, python3-numpy")
  if(KAVRIN_CXX_RUNTIME)
    string(APPEND CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS ", ${KAVRIN_CXX_RUNTIME}")
  endif()
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SUGGESTS python3-shapely)
  # As Debian's own Python packages do: the bytecode compiled on install
  # and removed before the files go, so that nothing is left behind.
  set(CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/python/debian/postinst
                                                ${PROJECT_SOURCE_DIR}/python/debian/prerm)
  set(CPACK_DEBIAN_PYTHON_DESCRIPTION
      "kavrin's channel thinning of a polyline for Python\n"
      "The module kavrin thins NumPy arrays of points, many lines at once on\n"
      "all cores, and Shapely geometries, keeping exactly the points that the\n"
      "kavrin command keeps.")
endif()

foreach(package IN LISTS KAVRIN_PACKAGES)
  string(TOUPPER ${package} PACKAGE)
  string(JOIN "" CPACK_DEBIAN_${PACKAGE}_DESCRIPTION ${CPACK_DEBIAN_${PACKAGE}_DESCRIPTION})
endforeach()
include(CPack)
