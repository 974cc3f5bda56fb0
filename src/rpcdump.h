#ifndef TOLVA_RPCDUMP_H
#define TOLVA_RPCDUMP_H

/**
 * The single-key export and import commands, the BIP38 commands and the wallet dump file.
 *
 * The dump file is plain text, one line per private key, every key in the clear:
 *
 *   "# Wallet dump created by TLX <build> (<build date>)"
 *   "# * Created on <time>"
 *   "# * Best block at time of backup was <height> (<block hash>),"
 *   "#   mined on <time>"
 *   ""
 *   <secret> <birth time> label=<escaped label> # addr=<address>   (the key has an address-book entry)
 *   <secret> <birth time> reserve=1 # addr=<address>               (else: the key waits in the key pool)
 *   <secret> <birth time> change=1 # addr=<address>                (else)
 *   ""
 *   "# End of dump"
 *
 * Key lines are sorted by birth time, then by key id as a 160-bit number. Times are UTC in the
 * form 2016-01-02T03:04:05Z. Every line ends in a single line feed.
 */

#include "allocators.h"
#include "json/json_spirit_value.h"

#include <cstdint>
#include <string>

/** A time as the dump file writes it, e.g. "2016-01-02T03:04:05Z". */
std::string EncodeDumpTime(int64_t nTime);
/** The seconds since the epoch of a dump time; 0 when the text is not exactly one. */
int64_t DecodeDumpTime(const std::string& str);
/** A label for the dump file: bytes up to 0x20, from 0x80 and "%" become "%" and two lower-case hex digits. */
std::string EncodeDumpString(const std::string& str);
/**
 * The inverse of EncodeDumpString; refuses nothing. A "%" without two bytes after it, or
 * followed by two bytes that are not both hex digits, stands for itself.
 */
std::string DecodeDumpString(const std::string& str);

/** One key line of a dump file as importwallet reads it. */
struct CDumpKeyLine {
    /** The first field, meant to be a secret (not checked here); a secure string holds it. */
    SecureString strSecret;
    /** The second field as a time; 0 when it is none. */
    int64_t nTime = 0;
    /** Whether the key gets an address-book entry, and its label. */
    bool fLabel = true;
    std::string strLabel;
};

/**
 * Reads one line (without its line feed): false for the lines importwallet skips before looking
 * at the secret, namely empty lines, lines beginning with "#" and lines of fewer than two fields.
 * Fields are split at every single space; from the third on, up to one beginning with "#",
 * "change=1" and "reserve=1" mean no label and "label=" sets one, the last of them winning.
 */
bool ParseDumpLine(const std::string& strLine, CDumpKeyLine& keyLine);

json_spirit::Value dumpprivkey(const json_spirit::Array& params, bool fHelp);
json_spirit::Value importprivkey(const json_spirit::Array& params, bool fHelp);
json_spirit::Value importaddress(const json_spirit::Array& params, bool fHelp);
json_spirit::Value bip38encrypt(const json_spirit::Array& params, bool fHelp);
json_spirit::Value bip38decrypt(const json_spirit::Array& params, bool fHelp);
json_spirit::Value dumpwallet(const json_spirit::Array& params, bool fHelp);
json_spirit::Value importwallet(const json_spirit::Array& params, bool fHelp);

#endif // TOLVA_RPCDUMP_H
