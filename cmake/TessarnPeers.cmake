# Independent libraries that tests and benchmarks compare against.
#
# Botan 2 is linked only as a static archive, and without its TPM module:
# the module (and so the shared library) depends on a TPM library that loads
# a system crypto library this project never loads. The archive is copied
# into the build folder, without debug information and without every member
# that refers to the TPM library; tessarn_botan_static is the target to link (it
# does not exist when Botan's development files are missing). The shared
# library is never linked; the deps_allowlist test checks it.
find_package(PkgConfig REQUIRED)
pkg_check_modules(TESSARN_BOTAN QUIET botan-2)
find_library(TESSARN_BOTAN_ARCHIVE NAMES libbotan-2.a HINTS ${TESSARN_BOTAN_LIBRARY_DIRS})
if(TESSARN_BOTAN_FOUND AND TESSARN_BOTAN_ARCHIVE)
  set(_trimmed ${CMAKE_BINARY_DIR}/peers/libbotan-2-notpm.a)
  add_custom_command(OUTPUT ${_trimmed}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${TESSARN_BOTAN_ARCHIVE} -DOUTPUT=${_trimmed}
            -DDROP=Tspi_ -DAR=${CMAKE_AR} -DNM=${CMAKE_NM} -DOBJCOPY=${CMAKE_OBJCOPY}
            -P ${CMAKE_SOURCE_DIR}/cmake/TessarnTrimArchive.cmake
    DEPENDS ${TESSARN_BOTAN_ARCHIVE} ${CMAKE_SOURCE_DIR}/cmake/TessarnTrimArchive.cmake
            ${CMAKE_SOURCE_DIR}/cmake/TessarnRun.cmake
    COMMENT "Botan 2 archive without its TPM module" VERBATIM)
  add_custom_target(tessarn_botan_static_archive DEPENDS ${_trimmed})
  add_library(tessarn_botan_static INTERFACE)
  target_include_directories(tessarn_botan_static SYSTEM INTERFACE ${TESSARN_BOTAN_INCLUDE_DIRS})
  target_link_libraries(tessarn_botan_static INTERFACE ${_trimmed} Threads::Threads)
  add_dependencies(tessarn_botan_static tessarn_botan_static_archive)
endif()
