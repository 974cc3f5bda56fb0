# Only the SHA-extension unit gets the instruction-set flags; the rest of the library stays
# runnable on any x86-64, and the unit is entered only after a CPUID check.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86)$")
  set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/crypto/sha256_shani.cpp
    PROPERTIES COMPILE_OPTIONS "-msha;-msse4.1")
endif()
