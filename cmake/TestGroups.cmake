# Run by the build after a test program is linked (cmake -P): lists the
# program's tests and writes the CTest file that registers them, a few
# neighbouring tests of one suite per entry. Starting a test program costs
# about 0.1 s (0.2 s under the sanitizers) before its first test runs, mostly
# the dynamic linker binding the image libraries' dependencies; most tests
# take less than that. An entry with one test is named like the test; one
# with several is named after its first test, with "+N" for the N after it.
#
# Variables: TEST_EXECUTABLE, CTEST_FILE, GROUP_SIZE, WORKING_DIR, TIMEOUT,
# ENVIRONMENT, DISCOVERY_TIMEOUT.
cmake_minimum_required(VERSION 3.20)

execute_process(
  COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
  WORKING_DIRECTORY "${WORKING_DIR}"
  TIMEOUT ${DISCOVERY_TIMEOUT}
  OUTPUT_VARIABLE output
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE "${CTEST_FILE}")
  message(FATAL_ERROR "Listing the tests of ${TEST_EXECUTABLE} failed (${result}):\n${output}")
endif()

# The comments after typed and value-parameterised names print the
# parameters, which may hold any character: only the names are kept.
string(REGEX REPLACE "[ \t]+#[^\n]*" "" output "${output}")
string(REPLACE ";" "" output "${output}")
string(REPLACE "\n" ";" lines "${output}")

set(script "")
set(suite "")
set(group "")

function(quoted out value)
  set(eq "=")
  while(value MATCHES "]${eq}]")
    string(APPEND eq "=")
  endwhile()
  set(${out} "[${eq}[${value}]${eq}]" PARENT_SCOPE)
endfunction()

macro(flush_group)
  list(LENGTH group count)
  if(count GREATER 0)
    list(GET group 0 first)
    set(name "${suite}.${first}")
    if(count GREATER 1)
      math(EXPR more "${count} - 1")
      string(APPEND name "+${more}")
    endif()
    set(filter "")
    foreach(t IN LISTS group)
      if(filter)
        string(APPEND filter ":")
      endif()
      string(APPEND filter "${suite}.${t}")
    endforeach()
    quoted(qname "${name}")
    quoted(qexe "${TEST_EXECUTABLE}")
    quoted(qfilter "--gtest_filter=${filter}")
    quoted(qdir "${WORKING_DIR}")
    quoted(qenv "${ENVIRONMENT}")
    string(APPEND script "add_test(${qname} ${qexe} ${qfilter})\n")
    string(APPEND script "set_tests_properties(${qname} PROPERTIES WORKING_DIRECTORY ${qdir} "
                         "SKIP_RETURN_CODE 77 TIMEOUT ${TIMEOUT} ENVIRONMENT ${qenv})\n")
    set(group "")
  endif()
endmacro()

foreach(line IN LISTS lines)
  if(line MATCHES "^  +([^ ]+)$")
    set(test "${CMAKE_MATCH_1}")
    list(LENGTH group count)
    # A disabled test stays out of the groups: CTest shows it as disabled.
    if(test MATCHES "^DISABLED_" OR suite MATCHES "^DISABLED_")
      flush_group()
      quoted(qname "${suite}.${test}")
      quoted(qexe "${TEST_EXECUTABLE}")
      quoted(qfilter "--gtest_filter=${suite}.${test}")
      string(APPEND script "add_test(${qname} ${qexe} ${qfilter})\n"
                           "set_tests_properties(${qname} PROPERTIES DISABLED TRUE)\n")
    else()
      if(count GREATER_EQUAL GROUP_SIZE)
        flush_group()
      endif()
      list(APPEND group "${test}")
    endif()
  elseif(line MATCHES "^([^ ]+)\\.$")
    flush_group()
    set(suite "${CMAKE_MATCH_1}")
  endif()
endforeach()
flush_group()

file(WRITE "${CTEST_FILE}" "${script}")
