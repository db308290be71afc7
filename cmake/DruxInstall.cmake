# SPDX-License-Identifier: MIT
# What an installation holds for hosts: the shared library, its header, the
# CMake package (find_package(VX_DRUX) gives drux::VX_DRUX), a pkg-config
# file beside it, the licence and, on Windows, a module-definition file.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The name of the Debian package (cmake/DruxPackaging.cmake), which is also
# the folder of the licence under share/doc.
set(DRUX_PACKAGE_NAME vx-drux)

install(TARGETS VX_DRUX EXPORT VX_DRUXTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT VX_DRUXTargets NAMESPACE drux:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/VX_DRUX)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/VX_DRUXConfig.cmake.in
  ${PROJECT_BINARY_DIR}/VX_DRUXConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/VX_DRUX)
# Releases of one major version keep the ABI (the SONAME carries only the
# major number), so a host that asks for 1.0 accepts any 1.x.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/VX_DRUXConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/VX_DRUXConfig.cmake ${PROJECT_BINARY_DIR}/VX_DRUXConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/VX_DRUX)

# pkg-config: the paths are found from the .pc file's own place, so that an
# installation can be moved (an unpacked zip, a package unpacked elsewhere).
set(_drux_pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(DRUX_PC_PREFIX ${CMAKE_INSTALL_PREFIX})
  set(DRUX_PC_INCLUDEDIR ${CMAKE_INSTALL_FULL_INCLUDEDIR})
  set(DRUX_PC_LIBDIR ${CMAKE_INSTALL_FULL_LIBDIR})
else()
  file(RELATIVE_PATH _drux_pc_up /root/${_drux_pc_dir} /root)
  string(REGEX REPLACE "/$" "" _drux_pc_up "${_drux_pc_up}")
  set(DRUX_PC_PREFIX "\${pcfiledir}/${_drux_pc_up}")
  set(DRUX_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
  set(DRUX_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/VX_DRUX.pc.in ${PROJECT_BINARY_DIR}/VX_DRUX.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/VX_DRUX.pc DESTINATION ${_drux_pc_dir})

if(WIN32)
  # VX_DRUX.def, written from the header whenever it changes; MSVC users make
  # their import library from it (lib /def:VX_DRUX.def /machine:x64).
  set(_drux_def ${PROJECT_BINARY_DIR}/VX_DRUX.def)
  add_custom_command(OUTPUT ${_drux_def}
    COMMAND ${CMAKE_COMMAND} -DHEADER=${PROJECT_SOURCE_DIR}/include/VX_DRUX.h -DOUTPUT=${_drux_def}
            -DDLL=$<TARGET_FILE_NAME:VX_DRUX> -P ${CMAKE_CURRENT_LIST_DIR}/DruxDefFile.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/include/VX_DRUX.h ${CMAKE_CURRENT_LIST_DIR}/DruxDefFile.cmake
    COMMENT "Writing VX_DRUX.def from the header"
    VERBATIM)
  add_custom_target(drux_def_file ALL DEPENDS ${_drux_def})
  install(FILES ${_drux_def} DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION .)
else()
  # Where Debian looks for a package's licence.
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${DRUX_PACKAGE_NAME}
          RENAME copyright)
endif()
