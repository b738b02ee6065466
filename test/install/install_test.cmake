# cmake -P script: installs the build tree BUILD_DIR into a fresh prefix under
# WORK_DIR, then builds and runs test/install/consumer.c (C) against it with
# pkg-config and with find_package(Tessarn), each time once on the shared
# libraries and once linked statically (-static) on the archives.
#   -DBUILD_DIR= -DWORK_DIR= -DSOURCE_DIR= -DCC= -DPKG_CONFIG= -DVERSION=
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/TessarnRun.cmake)

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
file(GLOB_RECURSE pcdirs LIST_DIRECTORIES true ${prefix}/*/pkgconfig)
list(FILTER pcdirs INCLUDE REGEX "pkgconfig$")
if(NOT pcdirs)
  message(FATAL_ERROR "no pkgconfig folder installed under ${prefix}")
endif()
list(GET pcdirs 0 pcdir)
get_filename_component(libdir ${pcdir} DIRECTORY)
foreach(f ${libdir}/libtesscore.so ${libdir}/libtesscore.a ${libdir}/libtesslink.so
          ${libdir}/libtesslink.a ${prefix}/include/tessarn/crypto.h
          ${prefix}/etc/tessarn/tessarn.cnf ${libdir}/tessarn-modules)
  if(NOT EXISTS ${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()

# pkg-config
set(ENV{PKG_CONFIG_PATH} ${pcdir})
set(ENV{PKG_CONFIG_LIBDIR} ${pcdir})
run(${PKG_CONFIG} --modversion tesslink)
string(STRIP "${last_output}" got)
if(NOT got STREQUAL VERSION)
  message(FATAL_ERROR "pkg-config reports version '${got}', expected ${VERSION}")
endif()
run(${PKG_CONFIG} --cflags --libs tesslink)
string(STRIP "${last_output}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
run(${CC} -std=c11 -Wall -Werror -DEXPECTED_VERSION="${VERSION}"
    ${SOURCE_DIR}/consumer.c ${flags} -o ${WORK_DIR}/consumer_pc)
run(${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${libdir} ${WORK_DIR}/consumer_pc)
message(STATUS "pkg-config: ${last_output}")
run(${PKG_CONFIG} --static --cflags --libs tesslink)
string(STRIP "${last_output}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
run(${CC} -std=c11 -Wall -Werror -DEXPECTED_VERSION="${VERSION}"
    ${SOURCE_DIR}/consumer.c ${flags} -static -o ${WORK_DIR}/consumer_pc_static)
run(${WORK_DIR}/consumer_pc_static)
message(STATUS "pkg-config, static: ${last_output}")

# find_package
run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/consumer-build
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_C_COMPILER=${CC} -DCMAKE_BUILD_TYPE=Release)
run(${CMAKE_COMMAND} --build ${WORK_DIR}/consumer-build)
run(${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${libdir} ${WORK_DIR}/consumer-build/consumer)
message(STATUS "find_package: ${last_output}")
run(${WORK_DIR}/consumer-build/consumer_static)
message(STATUS "find_package, static: ${last_output}")
