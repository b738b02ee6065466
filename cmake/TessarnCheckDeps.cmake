# cmake -P script: reads the dependency closure (ldd) of every executable
# and shared library below BUILD_DIR and fails on any library outside the
# allow-list: the C and C++ runtimes, the sanitizer runtimes, this project's
# own libraries (and anything else built below BUILD_DIR), the test
# frameworks, and the independent libraries the tests compare against
# (Nettle, hogweed, GMP, libgcrypt, libgpg-error, libsodium, GnuTLS and the
# libraries GnuTLS needs). The folder SKIP_DIR is left out.
#   -DBUILD_DIR= [-DSKIP_DIR=] [-DLDD=ldd]
if(NOT LDD)
  set(LDD ldd)
endif()
set(allowed
    # C and C++ runtimes
    linux-vdso ld-linux-x86-64 libc libm libpthread libdl librt libresolv
    libstdc\\+\\+ libgcc_s
    # sanitizer runtimes
    libasan libubsan libtsan liblsan
    # this project
    libtesscore libtesslink
    # test frameworks
    libgtest libgtest_main libgmock libbenchmark libbenchmark_main
    # independent peers
    libnettle libhogweed libgmp libgcrypt libgpg-error libsodium
    libgnutls libp11-kit libidn2 libunistring libtasn1 libffi
    # interop peers (test/interop/peers; Botan 2 is linked statically)
    libwolfssl libmbedtls libmbedx509 libmbedcrypto)
list(JOIN allowed "|" allowed_regex)
set(allowed_regex "^(${allowed_regex})(\\.so.*|-.*)?$")

file(GLOB_RECURSE files LIST_DIRECTORIES false ${BUILD_DIR}/*)
set(checked 0)
set(failures "")
foreach(f IN LISTS files)
  # Objects, precompiled headers and CMake's own probes live in CMakeFiles.
  if(f MATCHES "/CMakeFiles/")
    continue()
  endif()
  if(SKIP_DIR)
    string(FIND "${f}" "${SKIP_DIR}/" skip)
    if(skip EQUAL 0)
      continue()
    endif()
  endif()
  if(IS_SYMLINK ${f})
    continue()
  endif()
  # A test running beside this check may remove its scratch file meanwhile.
  if(NOT EXISTS ${f})
    continue()
  endif()
  # ELF files of type executable (2) or shared object (3).
  file(READ ${f} head LIMIT 18 HEX)
  if(NOT head MATCHES "^7f454c46.*(0200|0300)$")
    continue()
  endif()
  math(EXPR checked "${checked} + 1")
  execute_process(COMMAND ${LDD} ${f} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    if("${out}${err}" MATCHES "not a dynamic executable|statically linked")
      continue()
    endif()
    string(APPEND failures "${f}: ldd failed (${rc}): ${err}\n")
    continue()
  endif()
  string(REPLACE "\n" ";" lines "${out}")
  foreach(l IN LISTS lines)
    string(STRIP "${l}" l)
    if(l STREQUAL "" OR l MATCHES "statically linked")
      continue()
    endif()
    if(l MATCHES "^([^ ]+) => not found")
      string(APPEND failures "${f}: ${CMAKE_MATCH_1} not found\n")
      continue()
    endif()
    # "name => path (address)", "name (address)" or "path (address)"
    if(l MATCHES "^([^ ]+) => ([^ ]+)")
      set(name ${CMAKE_MATCH_1})
      set(path ${CMAKE_MATCH_2})
    elseif(l MATCHES "^([^ ]+)")
      set(name ${CMAKE_MATCH_1})
      set(path ${CMAKE_MATCH_1})
    endif()
    string(FIND "${path}" "${BUILD_DIR}/" in_build)
    if(in_build EQUAL 0)
      continue()
    endif()
    get_filename_component(base "${name}" NAME)
    if(NOT base MATCHES "${allowed_regex}")
      string(APPEND failures "${f}: loads ${path}\n")
    endif()
  endforeach()
endforeach()

if(checked EQUAL 0)
  message(FATAL_ERROR "no executable or shared library found below ${BUILD_DIR}")
endif()
if(failures)
  message(FATAL_ERROR "libraries outside the allow-list:\n${failures}")
endif()
message(STATUS "${checked} executables and shared libraries load only allowed libraries")
