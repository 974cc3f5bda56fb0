/*
 * Writes transactions as hex and scripts as text. FormatScript walks the script one operation at a
 * time and ends each item with a blank, the last of which is cut off.
 */
#include "core_io.h"

#include "primitives/transaction.h"
#include "script/script.h"
#include "streams.h"
#include "tinyformat.h"
#include "utilstrencodings.h"
#include "version.h"

#include <vector>

std::string EncodeHexTx(const CTransaction& tx)
{
    CDataStream ssTx(SER_NETWORK, PROTOCOL_VERSION);
    ssTx << tx;
    return HexStr(ssTx.begin(), ssTx.end());
}

std::string FormatScript(const CScript& script)
{
    std::string strRet;
    CScript::const_iterator it = script.begin();
    while (it != script.end()) {
        const CScript::const_iterator itOp = it;
        opcodetype op;
        std::vector<unsigned char> vch;
        if (!script.GetOp(it, op, vch)) {
            strRet += "0x" + HexStr(itOp, script.end()) + " ";
            break;
        }
        if (op == OP_0) {
            strRet += "0 ";
            continue;
        }
        // OP_1 is 81 and OP_1NEGATE is 79, so subtracting 80 gives 1 and -1; code 80 itself is
        // outside both tests and comes out as hex.
        if ((op >= OP_1 && op <= OP_16) || op == OP_1NEGATE) {
            strRet += strprintf("%i ", int(op) - 80);
            continue;
        }
        if (op >= OP_NOP && op <= OP_CHECKMULTISIGVERIFY) {
            std::string strName = GetOpName(op);
            if (strName.compare(0, 3, "OP_") == 0)
                strName = strName.substr(3);
            strRet += strName + " ";
            continue;
        }
        // The data are the last vch.size() bytes before it: 02 ab cd becomes "0x02 0xabcd". A push
        // of length zero, such as 4c 00, has no data part and becomes "0x4c00".
        if (!vch.empty())
            strRet += "0x" + HexStr(itOp, it - vch.size()) + " 0x" + HexStr(it - vch.size(), it) + " ";
        else
            strRet += "0x" + HexStr(itOp, it) + " ";
    }
    if (!strRet.empty())
        strRet.pop_back();
    return strRet;
}

std::string ScriptToAsmStr(const CScript& script)
{
    return script.ToString();
}
