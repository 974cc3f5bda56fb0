# Writes the build information header (the source revision and the time it was first built) at
# build time, and only when the revision differs from the header's: a build of a tree that has
# not moved to another revision leaves the file, and so everything compiled from it, untouched.
#
#   cmake -DSOURCE_DIR=<tree> -DOUTPUT=<header> [-DGIT_EXECUTABLE=<git>] -P buildinfo.cmake

set(revision "0000000")
if(GIT_EXECUTABLE)
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --short=7 HEAD
    WORKING_DIRECTORY ${SOURCE_DIR} OUTPUT_VARIABLE git_revision
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE git_result)
  if(git_result EQUAL 0 AND git_revision)
    set(revision "${git_revision}")
  endif()
endif()

set(revision_line "#define TOLVA_BUILD_REVISION \"${revision}\"")
if(EXISTS "${OUTPUT}")
  file(STRINGS "${OUTPUT}" old_lines)
  list(FIND old_lines "${revision_line}" found)
  if(NOT found EQUAL -1)
    return()
  endif()
endif()

string(TIMESTAMP build_date "%Y-%m-%d %H:%M:%S +0000" UTC)
file(WRITE "${OUTPUT}.tmp"
  "// Written by the build (cmake/buildinfo.cmake) when the source revision changes.\n"
  "${revision_line}\n"
  "#define TOLVA_BUILD_DATE \"${build_date}\"\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
