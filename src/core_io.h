#ifndef TOLVA_CORE_IO_H
#define TOLVA_CORE_IO_H

/**
 * Hex and text forms of transactions, blocks and scripts. Pure functions over their arguments:
 * they hold no state and take no lock.
 */

#include "uint256.h"

#include <string>

class CBlock;
class CScript;
class CTransaction;

/**
 * Reads a transaction in its network form from hex text (IsHex: non-empty, even length, hex
 * digits only). False when the text is not hex or holds no whole transaction; tx may then be
 * partly overwritten. Bytes after the transaction are ignored.
 */
bool DecodeHexTx(CTransaction& tx, const std::string& strHexTx);

/**
 * Reads a block (header, transactions and, for a proof-of-stake block, its signature) from hex
 * text; false as for DecodeHexTx. Trailing bytes are ignored.
 */
bool DecodeHexBlk(CBlock& block, const std::string& strHexBlk);

/**
 * A 256-bit number from hex text, its digits filling the number from the least significant
 * end (only the last 64 count). Throws std::runtime_error naming strName when the text is not
 * hex.
 */
uint256 ParseHashStr(const std::string& strHex, const std::string& strName);

/**
 * Reads the compact script text that FormatScript writes: blank-separated items, each a
 * decimal number (pushed as a number), an opcode name with or without its "OP_" prefix, or
 * "0x" and hex digits (copied as raw bytes). Throws std::runtime_error on any other item.
 */
CScript ParseScript(const std::string& strScript);

/** Lower-case hex of the transaction's network form. */
std::string EncodeHexTx(const CTransaction& tx);

/**
 * The compact script text: one item per operation separated by single blanks ("0", the small
 * numbers, opcode names without "OP_", and data pushes as "0x" + opcode and length prefix, a
 * blank, "0x" + the data); an incomplete last operation is written as "0x" + its bytes.
 */
std::string FormatScript(const CScript& script);

/** The script's assembly text, as the "asm" member of the RPC answers shows it. */
std::string ScriptToAsmStr(const CScript& script);

#endif // TOLVA_CORE_IO_H
