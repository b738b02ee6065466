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
      -fvisibility=hidden $<$<COMPILE_LANGUAGE:CXX>:-fvisibility-inlines-hidden>
      ${TESSARN_LIBRARY_FLAGS})
  add_library(${name} SHARED $<TARGET_OBJECTS:${name}_obj>)
  target_include_directories(${name} PUBLIC "$<BUILD_INTERFACE:${TESSARN_INCLUDE_DIRS}>"
                             $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  set_target_properties(${name} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION 4)
  # Every symbol resolved at link time; sanitizer runtimes that clang links
  # only into executables are the exception.
  if(NOT TESSARN_SANITIZE AND NOT TESSARN_FUZZ)
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
  add_library(${name}_static STATIC $<TARGET_OBJECTS:${name}_obj>)
  target_include_directories(${name}_static PUBLIC "$<BUILD_INTERFACE:${TESSARN_INCLUDE_DIRS}>"
                             $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  set_target_properties(${name}_static PROPERTIES OUTPUT_NAME ${name})
endfunction()

# tessarn_provider_module(name sources...): a provider loaded at run time,
# installed in the modules directory.
function(tessarn_provider_module name)
  add_library(${name} MODULE ${ARGN})
  target_include_directories(${name} PRIVATE ${TESSARN_INCLUDE_DIRS})
  target_compile_options(${name} PRIVATE
      $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti> -fvisibility=hidden)
  set_target_properties(${name} PROPERTIES PREFIX "")
  install(TARGETS ${name} LIBRARY DESTINATION ${TESSARN_MODULES_INSTALL_DIR})
endfunction()

# tessarn_program(name sources...): a command-line program linked with the
# shared libraries, installed in the programs directory.
function(tessarn_program name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE tesslink tesscore)
  install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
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
    set_target_properties(${tname} PROPERTIES UNITY_BUILD ${TESSARN_UNITY_TESTS}
                          UNITY_BUILD_BATCH_SIZE 0)
    # g++ warns about a class with a base or member of a type in an anonymous
    # namespace (a TEST_F on a file-local fixture) unless the type is in the
    # main file; in a unity build no test file is the main file.
    if(TESSARN_UNITY_TESTS AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${tname} PRIVATE -Wno-subobject-linkage)
    endif()
    target_link_libraries(${tname} PRIVATE tesslink_static tesscore_static tessarn_testsupport
                          GTest::gtest GTest::gtest_main Threads::Threads)
    foreach(src ${srcs})
      file(STRINGS ${src} hook_lines REGEX "alloc_hooks\\.h")
      if(hook_lines)
        target_link_libraries(${tname} PRIVATE tessarn_test_alloc_hooks)
        break()
      endif()
    endforeach()
    if(TARGET tessarn_test_pch)
      target_precompile_headers(${tname} REUSE_FROM tessarn_test_pch)
    endif()
    # Slow cases (long data files, big key generation) are named SLOW_*;
    # they run in the optimised build and are left out of sanitizer builds.
    # In the optimised build a directory's slow cases form a test of their
    # own (<name>_slow), so CTest runs them beside the rest, longest first.
    set(args --gtest_brief=1 "--gtest_filter=-*.SLOW_*:*.FULL_*")
    add_test(NAME ${tname} COMMAND ${tname} ${args})
    set(labels unit)
    if(EXISTS ${d}/LABELS)
      file(STRINGS ${d}/LABELS extra)
      list(APPEND labels ${extra})
    endif()
    set_tests_properties(${tname} PROPERTIES LABELS "${labels}" TIMEOUT 300
                                              ENVIRONMENT "${TESSARN_TEST_ENVIRONMENT}")
    if(NOT TESSARN_SANITIZE)
      set(has_slow FALSE)
      set(has_full FALSE)
      foreach(src ${srcs})
        file(STRINGS ${src} slow_lines REGEX "SLOW_")
        if(slow_lines)
          set(has_slow TRUE)
        endif()
        file(STRINGS ${src} full_lines REGEX "FULL_")
        if(full_lines)
          set(has_full TRUE)
        endif()
      endforeach()
      if(has_slow)
        add_test(NAME ${tname}_slow COMMAND ${tname} --gtest_brief=1 "--gtest_filter=*.SLOW_*")
        set_tests_properties(${tname}_slow PROPERTIES LABELS "${labels};slow" TIMEOUT 1500
                                                     COST 1000
                                                     ENVIRONMENT "${TESSARN_TEST_ENVIRONMENT}")
      endif()
      # The longer run (FULL=1) adds the FULL_* cases as a test of their own.
      if(has_full AND TESSARN_FULL_TESTS)
        add_test(NAME ${tname}_full COMMAND ${tname} --gtest_brief=1 "--gtest_filter=*.FULL_*")
        set_tests_properties(${tname}_full PROPERTIES LABELS "${labels};full" TIMEOUT 3000
                                                     COST 2000
                                                     ENVIRONMENT "${TESSARN_TEST_ENVIRONMENT}")
      endif()
    endif()
    # Libraries, definitions, data files and extra tests of the directory.
    if(EXISTS ${d}/deps.cmake)
      include(${d}/deps.cmake)
    endif()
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

# tessarn_ct_harness(): called from the deps.cmake of a constant-time
# harness directory. The binary runs once more under valgrind memcheck, which
# fails on any branch or memory index derived from bytes the tests marked
# undefined; run any other way, its tests report a skip. Tests of the suite
# HarnessControl are left out of that run (see test/unit/crypto/ct).
macro(tessarn_ct_harness)
  target_sources(${tname} PRIVATE ${CMAKE_SOURCE_DIR}/test/support/ct/valgrind_env.cc)
  set_tests_properties(${tname} PROPERTIES
      SKIP_REGULAR_EXPRESSION "constant-time harness: not under valgrind, skipped")
  find_program(VALGRIND valgrind)
  if(VALGRIND AND NOT TESSARN_SANITIZE)
    add_test(NAME ${tname}_valgrind
             COMMAND ${VALGRIND} --error-exitcode=1 --quiet $<TARGET_FILE:${tname}>
                     --gtest_brief=1 --gtest_filter=-HarnessControl.*)
    set_tests_properties(${tname}_valgrind PROPERTIES LABELS "valgrind" TIMEOUT 600)
  endif()
endmacro()

# tessarn_ct_harness_control(): after tessarn_ct_harness(), runs the tests of
# the suite HarnessControl under memcheck on their own. They count memcheck's
# reports themselves (a deliberate secret-dependent branch must be flagged),
# so no exit code is asked for.
macro(tessarn_ct_harness_control)
  if(VALGRIND AND NOT TESSARN_SANITIZE)
    add_test(NAME ${tname}_valgrind_control
             COMMAND ${VALGRIND} --quiet $<TARGET_FILE:${tname}> --gtest_brief=1
                     --gtest_filter=HarnessControl.*)
    set_tests_properties(${tname}_valgrind_control PROPERTIES LABELS "valgrind" TIMEOUT 300)
  endif()
endmacro()
