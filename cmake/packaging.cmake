# What `cmake --install` puts in place and how CPack packs it: the two programs,
# their manual pages, the README with the sample index and its generator, the
# changelog and the copyright notice.
# Nothing from the tests, fuzz targets or benchmarks is installed.
include(GNUInstallDirs)

install(TARGETS kestrum kestrum-chart RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Debian's policy wants manual pages and the changelog compressed at the most,
# with no name or time in the header (gzip -9n), so that a package built twice
# is the same. The Windows .zip has no manual reader: its pages stay as written.
find_program(KESTRUM_GZIP gzip)
set(kestrum_manual_pages man/kestrum.1 man/kestrum-chart.1)
if(UNIX AND KESTRUM_GZIP)
  set(kestrum_compressed)
  foreach(file ${kestrum_manual_pages} packaging/changelog)
    get_filename_component(name ${file} NAME)
    set(compressed ${CMAKE_BINARY_DIR}/packaging/${name}.gz)
    add_custom_command(OUTPUT ${compressed}
                       COMMAND ${KESTRUM_GZIP} -9n -c ${CMAKE_SOURCE_DIR}/${file} > ${compressed}
                       DEPENDS ${CMAKE_SOURCE_DIR}/${file} VERBATIM)
    list(APPEND kestrum_compressed ${compressed})
  endforeach()
  add_custom_target(kestrum_compressed_docs ALL DEPENDS ${kestrum_compressed})
  install(FILES ${CMAKE_BINARY_DIR}/packaging/kestrum.1.gz ${CMAKE_BINARY_DIR}/packaging/kestrum-chart.1.gz
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
else()
  install(FILES ${kestrum_manual_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES packaging/changelog DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()
install(FILES packaging/copyright README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES docs/sample-chart.png DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
install(FILES examples/small/INDEX.CSV examples/make_sample.awk
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

set(KESTRUM_MAINTAINER "kestrum developers <kestrum@example.org>"
    CACHE STRING "The maintainer named in the packages")

set(CPACK_PACKAGE_NAME kestrum)
set(CPACK_PACKAGE_VENDOR "kestrum developers")
set(CPACK_PACKAGE_CONTACT ${KESTRUM_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "theoretical maximum number of traded indexes from daily market data")
# Lines of the description within 80 columns, as Debian's tools show them.
set(CPACK_PACKAGE_DESCRIPTION
    "For every trading day of a stock index, the smallest quotient over its
constituents of a constituent's traded quantity by its weight in the index,
and the constituent that sets it, read from an index definition file and one
comma-separated file of daily rows a year. kestrum writes the fixed-width
report, kestrum-chart draws the same run as an SVG image.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR "DEB;TGZ")
endif()

set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KESTRUM_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)  # the libraries' packages, by dpkg-shlibdeps
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)

include(CPack)
