# What `cmake --install` puts in place and how CPack packs it: the two programs,
# their manual pages, and the README with the sample index and its generator.
# Nothing from the tests, fuzz targets or benchmarks is installed.
include(GNUInstallDirs)

install(TARGETS kestrum kestrum-chart RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES man/kestrum.1 man/kestrum-chart.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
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
set(CPACK_PACKAGE_DESCRIPTION
    "For every trading day of a stock index, the smallest quotient over its constituents of a
constituent's traded quantity by its weight in the index, and the constituent that sets it,
read from an index definition file and one comma-separated file of daily rows a year.
kestrum writes the fixed-width report, kestrum-chart draws the same run as an SVG image.")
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
