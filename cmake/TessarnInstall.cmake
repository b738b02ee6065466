# Installation under the GNU directories: shared and static libraries, the
# public headers, provider modules, programs, the default configuration
# file, pkg-config files and the CMake package (find_package(Tessarn)).
include(CMakePackageConfigHelpers)

set(TESSARN_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Tessarn)

install(TARGETS tesscore tesscore_static tesslink tesslink_static
        EXPORT TessarnTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/include/tessarn
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        FILES_MATCHING PATTERN "*.h")
install(FILES ${CMAKE_BINARY_DIR}/generated/tessarn/version.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tessarn)
install(FILES ${CMAKE_SOURCE_DIR}/cmake/tessarn.cnf DESTINATION ${TESSARN_CONFIG_INSTALL_DIR})
install(DIRECTORY DESTINATION ${TESSARN_MODULES_INSTALL_DIR})

install(EXPORT TessarnTargets NAMESPACE Tessarn:: DESTINATION ${TESSARN_CMAKE_DIR})
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/TessarnConfig.cmake.in
    ${CMAKE_BINARY_DIR}/generated/TessarnConfig.cmake
    INSTALL_DESTINATION ${TESSARN_CMAKE_DIR}
    PATH_VARS CMAKE_INSTALL_INCLUDEDIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/generated/TessarnConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/generated/TessarnConfig.cmake
              ${CMAKE_BINARY_DIR}/generated/TessarnConfigVersion.cmake
        DESTINATION ${TESSARN_CMAKE_DIR})

# pkg-config files locate the prefix from their own folder, so an
# installation moved with `cmake --install --prefix` still resolves.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(TESSARN_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(TESSARN_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
else()
  file(RELATIVE_PATH _up "/_/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/_")
  string(REGEX REPLACE "/$" "" _up "${_up}")
  set(TESSARN_PC_PREFIX "\${pcfiledir}/${_up}")
  set(TESSARN_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(TESSARN_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
else()
  set(TESSARN_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
set(TESSARN_PC_LIBS_PRIVATE "-pthread")
foreach(l ${CMAKE_DL_LIBS} ${TESSARN_CXX_RUNTIME_LIBS})
  string(APPEND TESSARN_PC_LIBS_PRIVATE " -l${l}")
endforeach()
foreach(pc tesscore tesslink)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/${pc}.pc.in ${CMAKE_BINARY_DIR}/generated/${pc}.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/generated/${pc}.pc
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()
