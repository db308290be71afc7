# SPDX-License-Identifier: MIT
# CPack: on Linux a Debian package (cpack -G DEB), on Windows a zip
# (cpack -G ZIP), each holding what the install rules install: the library
# with its header, CMake package and pkg-config file, drux, drux-sim and the
# sample machines, and the licence. scripts/check-packages.sh builds both and
# checks their contents.
set(CPACK_PACKAGE_NAME VX_DRUX)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the drux authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "host library of the DRUX-series CMM motion controller")
set(CPACK_PACKAGE_DESCRIPTION "The shared library VX_DRUX, which measuring applications call to \
drive the motion controller of a coordinate measuring machine, with its C header, CMake package and \
pkg-config file. Also the drux command-line tool and drux-sim, a controller simulator, with sample \
machines.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_SOURCE_IGNORE_FILES "/build/" "/\\.git/" "__pycache__")
if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR DEB)
endif()

set(DRUX_PACKAGE_MAINTAINER "the drux authors" CACHE STRING "Maintainer of the Debian package (Name <address>)")
set(CPACK_DEBIAN_PACKAGE_NAME ${DRUX_PACKAGE_NAME})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${DRUX_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends comes from what the binaries link (dpkg-shlibdeps): the C and C++
# runtimes; the libVX_DRUX.so.1 that drux needs is the package's own.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A shlibs entry: packages built against the library depend on this release
# or a later one (the SONAME changes with the major version).
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

include(CPack)
