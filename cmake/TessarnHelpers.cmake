find_package(Threads REQUIRED)

# tessarn_library(name sources define): one object library compiled once,
# turned into a shared library `name` (exported API only) and a static
# archive `name_static` (every symbol, for programs and tests that reach
# internal functions).
function(tessarn_library name sources define)
  if(NOT sources)
    set(sources ${CMAKE_SOURCE_DIR}/cmake/empty.cc)
  endif()
  add_library(${name}_obj OBJECT ${sources})
  target_include_directories(${name}_obj PUBLIC ${TESSARN_INCLUDE_DIRS})
  target_compile_definitions(${name}_obj PRIVATE ${define}=1)
  target_compile_options(${name}_obj PRIVATE
      $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti>
      -fvisibility=hidden $<$<COMPILE_LANGUAGE:CXX>:-fvisibility-inlines-hidden>)
  add_library(${name} SHARED $<TARGET_OBJECTS:${name}_obj>)
  target_include_directories(${name} PUBLIC ${TESSARN_INCLUDE_DIRS})
  set_target_properties(${name} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION 4)
  target_link_options(${name} PRIVATE -Wl,--no-undefined)
  add_library(${name}_static STATIC $<TARGET_OBJECTS:${name}_obj>)
  target_include_directories(${name}_static PUBLIC ${TESSARN_INCLUDE_DIRS})
  set_target_properties(${name}_static PROPERTIES OUTPUT_NAME ${name}_static)
endfunction()

# tessarn_unit_tests(): one GoogleTest binary per directory of test/unit that
# holds *_test.cc files; each binary is one CTest test labelled "unit" plus
# the labels listed in a LABELS file beside the sources.
function(tessarn_unit_tests root)
  file(GLOB_RECURSE all_tests CONFIGURE_DEPENDS ${root}/*_test.cc)
  if(TESSARN_EXCLUDE_REGEX)
    list(FILTER all_tests EXCLUDE REGEX "${TESSARN_EXCLUDE_REGEX}")
  endif()
  set(dirs "")
  foreach(f ${all_tests})
    get_filename_component(d ${f} DIRECTORY)
    list(APPEND dirs ${d})
  endforeach()
  list(REMOVE_DUPLICATES dirs)
  foreach(d ${dirs})
    file(RELATIVE_PATH rel ${root} ${d})
    string(REPLACE "/" "_" tname "unit_${rel}")
    file(GLOB srcs CONFIGURE_DEPENDS ${d}/*.cc)
    add_executable(${tname} ${srcs})
    target_link_libraries(${tname} PRIVATE tesslink_static tesscore_static tessarn_testsupport
                          GTest::gtest GTest::gtest_main Threads::Threads)
    if(EXISTS ${d}/deps.cmake)
      include(${d}/deps.cmake)
    endif()
    add_test(NAME ${tname} COMMAND ${tname} --gtest_brief=1)
    set(labels unit)
    if(EXISTS ${d}/LABELS)
      file(STRINGS ${d}/LABELS extra)
      list(APPEND labels ${extra})
    endif()
    set_tests_properties(${tname} PROPERTIES LABELS "${labels}" TIMEOUT 1200)
  endforeach()
endfunction()

# tessarn_require_vectors(file...): test data files, relative to
# test/vectors/, that a test reads. A missing one stops the configuration
# instead of letting the test skip it silently.
function(tessarn_require_vectors)
  foreach(f ${ARGN})
    if(NOT EXISTS ${CMAKE_SOURCE_DIR}/test/vectors/${f})
      message(FATAL_ERROR "test data file test/vectors/${f} is missing")
    endif()
  endforeach()
endfunction()
