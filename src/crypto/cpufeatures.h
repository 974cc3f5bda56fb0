#ifndef TOLVA_CRYPTO_CPUFEATURES_H
#define TOLVA_CRYPTO_CPUFEATURES_H

/**
 * What the processor (and, for the wide registers, the operating system) offers to the hash
 * functions' fast paths; all false off x86. Each fast path is chosen once at start from these.
 */
struct CCPUFeatures {
    bool fSSE2 = false;
    bool fSSSE3 = false;
    bool fSSE41 = false;
    bool fAESNI = false;
    bool fAVX2 = false; //!< with the OS saving the 256-bit registers
    bool fVAES = false; //!< 256-bit AES rounds, with the OS saving the 256-bit registers
    bool fBMI1 = false;
    bool fBMI2 = false;
    bool fSHANI = false;
};

/** The features of this processor, read once. */
const CCPUFeatures& GetCPUFeatures();

/**
 * True when the environment variable TOLVA_CRYPTO_PORTABLE is set to anything but "" or "0":
 * every hash then starts on its portable code (the CI runs the tests once that way).
 */
bool CryptoPortableForced();

#endif // TOLVA_CRYPTO_CPUFEATURES_H
