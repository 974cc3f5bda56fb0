# Only the fast-path units get instruction-set flags; the rest of the library stays runnable on
# any x86-64, and each unit is entered only after a CPUID check.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86)$")
  set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/crypto/sha256_shani.cpp
    PROPERTIES COMPILE_OPTIONS "-msha;-msse4.1")
  set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/crypto/sha512_avx2.cpp
    PROPERTIES COMPILE_OPTIONS "-mavx2;-mbmi2")
  set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/crypto/groestl512_aesni.cpp
    PROPERTIES COMPILE_OPTIONS "-maes;-mssse3")
  set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/crypto/groestl512_vaes.cpp
    PROPERTIES COMPILE_OPTIONS "-mavx2;-maes;-mvaes")
  # JH's rounds are one long dependency chain; GCC's scheduling before register allocation
  # interleaves the independent work around it (measured 4-7% faster on both paths).
  set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/crypto/jh512_sse2.cpp
    PROPERTIES COMPILE_OPTIONS "-msse2;$<$<CXX_COMPILER_ID:GNU>:-fschedule-insns>")
  set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/crypto/jh512_avx2.cpp
    PROPERTIES COMPILE_OPTIONS "-mavx2;$<$<CXX_COMPILER_ID:GNU>:-fschedule-insns>")
  set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/crypto/blake512_avx2.cpp
    PROPERTIES COMPILE_OPTIONS "-mavx2")
  set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/crypto/keccak512_bmi.cpp
    PROPERTIES COMPILE_OPTIONS "-mbmi;-mbmi2")
endif()
