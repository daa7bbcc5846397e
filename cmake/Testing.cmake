# tm_add_test(NAME name SOURCES ... LIBS ... [ENV VAR=VALUE ...] [LABELS ...] [TIMEOUT s] [SHARDS n])
# One GoogleTest program per group of behaviours; each is one CTest test, or n of them (name_0 ...)
# that share its cases out (GoogleTest's sharding), for a program whose cases wait long. A program in which
# every case skipped exits with TM_ALL_SKIPPED (tests/support/TestMain.h) and counts as skipped.
# Each writes what became of its cases to test-results/<name>.xml, which scripts/skip-summary reads.
set(TM_ALL_SKIPPED 77)
set(TM_TEST_RESULTS ${CMAKE_BINARY_DIR}/test-results)
# The tests' runtime folder: Qt, missing one, would make /tmp/runtime-<user> and leave it.
set(TM_TEST_RUNTIME ${CMAKE_BINARY_DIR}/test-runtime)
file(MAKE_DIRECTORY ${TM_TEST_RUNTIME})
file(CHMOD ${TM_TEST_RUNTIME} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

function(tm_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT;SHARDS" "SOURCES;LIBS;ENV;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest TestMain GTest::gmock Threads::Threads)
  set_target_properties(${T_NAME} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests
    BUILD_RPATH "${TM_FRAMEWORKS}")
  target_compile_definitions(${T_NAME} PRIVATE
    TM_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    TM_BINARY_DIR="${CMAKE_BINARY_DIR}"
    TM_BUNDLE_DIR="${TM_BUNDLE}")
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  if(NOT T_SHARDS)
    tm_add_ctest(${T_NAME} ${T_NAME} "${T_ENV}")
    return()
  endif()
  math(EXPR last "${T_SHARDS} - 1")
  foreach(shard RANGE ${last})
    tm_add_ctest(${T_NAME}_${shard} ${T_NAME} "${T_ENV};GTEST_TOTAL_SHARDS=${T_SHARDS};GTEST_SHARD_INDEX=${shard}")
  endforeach()
endfunction()

# Reads T_TIMEOUT and T_LABELS of the caller.
function(tm_add_ctest name program env)
  add_test(NAME ${name} COMMAND ${program} --gtest_output=xml:${TM_TEST_RESULTS}/${name}.xml)
  # Programs given longer start first (ctest runs the costlier first), so that the suite does not
  # wait at its end on a long one started last.
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT} COST ${T_TIMEOUT} SKIP_RETURN_CODE ${TM_ALL_SKIPPED}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;XDG_RUNTIME_DIR=${TM_TEST_RUNTIME};${env}")
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()
