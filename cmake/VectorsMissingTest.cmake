# Runs the known-answer tests with their vector folder pointing nowhere: each must fail on its own,
# naming the file it could not open, and none may crash the binary.
#   cmake -DTEST_BINARY=<test_tolva> -DFILTER=<gtest filter> -DFILES=<a,b,...> -P VectorsMissingTest.cmake
set(missing_dir "${CMAKE_CURRENT_BINARY_DIR}/no-such-vector-folder")
file(REMOVE_RECURSE "${missing_dir}")
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env "TOLVA_TESTVECTORS=${missing_dir}" ${TEST_BINARY} "--gtest_filter=${FILTER}"
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 600)
string(APPEND out "${err}")
# gtest exits 1 when tests fail; anything else (a signal's name, another code) is a crash.
if(NOT rc STREQUAL "1")
  message(FATAL_ERROR "expected the tests to fail with exit code 1, got '${rc}':\n${out}")
endif()
string(REPLACE "," ";" FILES "${FILES}")
foreach(name IN LISTS FILES)
  string(FIND "${out}" "${missing_dir}/${name}" pos)
  if(pos EQUAL -1)
    message(FATAL_ERROR "no failure names ${missing_dir}/${name}:\n${out}")
  endif()
endforeach()
string(REGEX MATCH "\\[  PASSED  \\] ([0-9]+) test" passed "${out}")
message(STATUS "every test that reads a vector failed with its path; ${passed}")
