/*
 * Turns hex and script text into objects. The two decoders check the text with IsHex, turn it into
 * bytes and let the stream deserialise them; an exception on the way becomes false. ParseHashStr
 * and ParseScript throw std::runtime_error instead. ParseScript first splits its text into words,
 * then tries each one as a number, as raw hex and as an opcode name, in that order.
 */
#include "core_io.h"

#include "primitives/block.h"
#include "primitives/transaction.h"
#include "script/script.h"
#include "streams.h"
#include "utilstrencodings.h"
#include "version.h"

#include <exception>
#include <map>
#include <stdexcept>
#include <vector>

bool DecodeHexTx(CTransaction& tx, const std::string& strHexTx)
{
    if (!IsHex(strHexTx))
        return false;
    CDataStream ssData(ParseHex(strHexTx), SER_NETWORK, PROTOCOL_VERSION);
    try {
        ssData >> tx;
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

bool DecodeHexBlk(CBlock& block, const std::string& strHexBlk)
{
    if (!IsHex(strHexBlk))
        return false;
    CDataStream ssBlock(ParseHex(strHexBlk), SER_NETWORK, PROTOCOL_VERSION);
    try {
        ssBlock >> block;
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

uint256 ParseHashStr(const std::string& strHex, const std::string& strName)
{
    if (!IsHex(strHex))
        throw std::runtime_error(strName + " must be hexadecimal string (not '" + strHex + "')");
    uint256 result;
    result.SetHex(strHex);
    return result;
}

namespace {

/** Opcode names to opcodes, both with and without the "OP_" prefix. */
std::map<std::string, opcodetype> OpcodeNames()
{
    std::map<std::string, opcodetype> mapNames;
    for (int op = OP_1NEGATE; op <= OP_NOP10; op++) {
        const opcodetype opcode = static_cast<opcodetype>(op);
        const std::string strName = GetOpName(opcode);
        // Without the OP_UNKNOWN test the unassigned codes would all land under that one name; a
        // name without the prefix has no short form to cut.
        if (strName == "OP_UNKNOWN" || strName.compare(0, 3, "OP_") != 0)
            continue;
        mapNames[strName] = opcode;
        mapNames[strName.substr(3)] = opcode;
    }
    return mapNames;
}

bool IsDecimal(const std::string& str)
{
    // A lone "-" keeps i at 0 and fails in the digit loop; only the empty string meets the size
    // test below.
    size_t i = (str.size() > 1 && str[0] == '-') ? 1 : 0;
    if (i == str.size())
        return false;
    for (; i < str.size(); i++) {
        if (str[i] < '0' || str[i] > '9')
            return false;
    }
    return true;
}

} // namespace

CScript ParseScript(const std::string& strScript)
{
    static const std::map<std::string, opcodetype> mapOpNames = OpcodeNames();

    CScript result;
    std::vector<std::string> vWords;
    std::string strWord;
    // The added blank ends the last word, which would otherwise not reach vWords.
    for (char c : strScript + " ") {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            if (!strWord.empty())
                vWords.push_back(strWord);
            strWord.clear();
        } else {
            strWord.push_back(c);
        }
    }

    for (const std::string& word : vWords) {
        if (IsDecimal(word)) {
            // Numbers beyond four bytes are no script numbers.
            if (word.size() > 11)
                throw std::runtime_error("script parse error: number out of range: " + word);
            // At most 11 characters get here, enough for -4294967295, so the value cannot overflow
            // 64 bits before the range test.
            const int64_t n = atoi64(word);
            if (n > 0xffffffffLL || n < -0xffffffffLL)
                throw std::runtime_error("script parse error: number out of range: " + word);
            result << n;
        } else if (word.size() > 2 && word.compare(0, 2, "0x") == 0 && IsHex(word.substr(2))) {
            // The bytes go in without a push opcode, so the text must carry its own length: "0x02
            // 0xabcd" appends 02 ab cd, a push of two bytes.
            const std::vector<unsigned char> vch = ParseHex(word.substr(2));
            result.insert(result.end(), vch.begin(), vch.end());
        } else {
            const auto it = mapOpNames.find(word);
            if (it == mapOpNames.end())
                throw std::runtime_error("script parse error: unknown item: " + word);
            result << it->second;
        }
    }
    return result;
}
