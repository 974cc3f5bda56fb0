// Keccak-f[1600] for processors with BMI1 and BMI2. This unit alone is built with -mbmi -mbmi2;
// keccak512.cpp calls it only after CPUID has shown both.

#if defined(__x86_64__)

#include "crypto/keccak512_tables.h"

#include <cstdint>

namespace keccak512_bmi {
namespace {

#include "crypto/keccak512_permutation.h"

} // namespace

void Permute(uint64_t* st) { KeccakF1600(st); }

} // namespace keccak512_bmi

#endif
