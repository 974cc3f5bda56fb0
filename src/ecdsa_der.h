#ifndef TOLVA_ECDSA_DER_H
#define TOLVA_ECDSA_DER_H

#include <cstddef>

/**
 * The reader of ECDSA signatures for verification. Which byte strings it accepts is a chain rule:
 * blocks and transactions from before the strict-DER script rule (and every block signature) are
 * checked through it, so this set must never shrink or grow.
 *
 * A signature is accepted when, read from its first byte:
 *  - it starts with the SEQUENCE tag 0x30, then a length, then the content;
 *  - the content is exactly two INTEGERs, r then s, each the tag 0x02, a length and at least one
 *    content byte; with a definite SEQUENCE length the two INTEGERs fill the content exactly, with
 *    the indefinite length 0x80 they are followed by the end-of-contents bytes 00 00;
 *  - a length is in short form (one byte 0x00..0x7F), or in long form: 0x81..0xFE giving the count
 *    of the big-endian length bytes that follow (any count, leading zero bytes allowed, minimal or
 *    not); only the SEQUENCE may use the indefinite form 0x80; 0xFF is never a length;
 *  - an INTEGER's first content byte is below 0x80 (not negative); any number of leading 0x00 bytes
 *    may precede its value, and after them at most 32 bytes remain;
 *  - r and s are each at least 1 and at most n - 1 (n, the order of the secp256k1 group);
 *  - nothing it announces runs past the end of the input; bytes after the SEQUENCE (after the
 *    end-of-contents bytes of an indefinite one) are ignored.
 * Everything else is refused: other tags, an extra or missing element, a length that disagrees with
 * the content. Both halves of s are accepted here; the low-S rule belongs to the script interpreter.
 */

/**
 * Reads vchSig (nLen bytes) by the rule above. On success writes r and s as 32 big-endian bytes
 * each (vchR, vchS) and returns true; on failure returns false and leaves no meaningful output.
 */
bool ReadTolerantDERSignature(const unsigned char* vchSig, size_t nLen, unsigned char vchR[32], unsigned char vchS[32]);

#endif // TOLVA_ECDSA_DER_H
