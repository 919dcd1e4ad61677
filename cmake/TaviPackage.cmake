# The Debian package, built by `scripts/package` (cpack -G DEB in a release tree installed to /usr).
set(CPACK_PACKAGE_NAME tavi-preview)
set(CPACK_PACKAGE_VENDOR "Tavi preview developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "fast, safe, offline Markdown preview")
set(CPACK_PACKAGE_DESCRIPTION
    "Shows Markdown documents as formatted text: headings, lists, task
lists, tables, footnotes, alerts, syntax-coloured code, local images,
TeX formulas and Mermaid diagrams, drawn by its own typesetter and
diagram renderer. Nothing is fetched from the network and every
document is converted under fixed limits of size and time.
.
The package holds the preview program with its desktop entry, a
thumbnailer that shows Markdown files in file managers, the
tavi-mermaid and mathset command-line tools, and the preview library
with its C header, pkg-config file and CMake package.")
set(TAVI_PACKAGE_MAINTAINER "Tavi preview developers <tavi-preview@example.org>"
    CACHE STRING "The Debian package's Maintainer field")
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TAVI_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends come from the binaries' needs (dpkg-shlibdeps), never written by hand.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# The library's folder is the loader's: refresh its cache through the trigger.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/packaging/debian/triggers)
include(CPack)
