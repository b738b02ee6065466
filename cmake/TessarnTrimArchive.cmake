# cmake -P script: copies the static archive INPUT to OUTPUT without debug
# information and without every member that refers to a symbol matching
# DROP (a regular expression), then checks that no such reference is left.
#   -DINPUT= -DOUTPUT= -DDROP= -DAR= -DNM= -DOBJCOPY=
include(${CMAKE_CURRENT_LIST_DIR}/TessarnRun.cmake)

# Members whose symbol table names a matching symbol ("archive:member: ...").
function(matching_members archive result)
  execute_process(COMMAND ${NM} -A ${archive} RESULT_VARIABLE rc
                  OUTPUT_FILE ${archive}.nm ERROR_QUIET)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${NM} -A ${archive}")
  endif()
  file(STRINGS ${archive}.nm lines REGEX " (${DROP})")
  file(REMOVE ${archive}.nm)
  set(members "")
  foreach(l IN LISTS lines)
    if(l MATCHES "^[^:]+:([^:]+):")
      list(APPEND members ${CMAKE_MATCH_1})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES members)
  set(${result} "${members}" PARENT_SCOPE)
endfunction()

get_filename_component(dir ${OUTPUT} DIRECTORY)
file(MAKE_DIRECTORY ${dir})
set(tmp ${OUTPUT}.tmp)
file(REMOVE ${tmp})
run(${OBJCOPY} --strip-debug ${INPUT} ${tmp})
matching_members(${tmp} drop)
if(drop)
  message(STATUS "leaving out of ${OUTPUT}: ${drop}")
  run(${AR} d ${tmp} ${drop})
endif()
matching_members(${tmp} left)
if(left)
  message(FATAL_ERROR "${tmp} still refers to ${DROP} in: ${left}")
endif()
file(RENAME ${tmp} ${OUTPUT})
