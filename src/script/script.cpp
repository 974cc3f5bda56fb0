/*
 * Turns script bytes into operations, numbers, text and signature-operation counts, and back into
 * bytes. ReadOp is the single parser here: the counting, push-only, payment-shape and text
 * routines step through a script with it, using an iterator that it advances and an opcode that it
 * returns. CScriptNum converts between integers and their stack byte form; the text routine uses
 * it to show short pushes as decimals. The append operator is the writing counterpart of ReadOp
 * and produces the length prefixes that ReadOp reads. Nothing is executed here, and the parsing
 * routines leave the script unchanged.
 */
#include "script/script.h"

#include "hash.h"
#include "tinyformat.h"
#include "utilstrencodings.h"

// Returns string literals, so the caller frees nothing and the pointer stays valid. The direct
// pushes 0x01 to 0x4b have no case and fall to the default; ToString prints their data instead and
// does not ask for their name.
const char* GetOpName(opcodetype opcode)
{
    switch (opcode) {
    // push value
    case OP_0: return "0";
    case OP_PUSHDATA1: return "OP_PUSHDATA1";
    case OP_PUSHDATA2: return "OP_PUSHDATA2";
    case OP_PUSHDATA4: return "OP_PUSHDATA4";
    // The number opcodes are named by their value, matching the decimals ToString prints for short
    // pushes. As a result OP_5 and the data push 01 05 both read "5" in text.
    case OP_1NEGATE: return "-1";
    case OP_RESERVED: return "OP_RESERVED";
    case OP_1: return "1";
    case OP_2: return "2";
    case OP_3: return "3";
    case OP_4: return "4";
    case OP_5: return "5";
    case OP_6: return "6";
    case OP_7: return "7";
    case OP_8: return "8";
    case OP_9: return "9";
    case OP_10: return "10";
    case OP_11: return "11";
    case OP_12: return "12";
    case OP_13: return "13";
    case OP_14: return "14";
    case OP_15: return "15";
    case OP_16: return "16";

    // control
    case OP_NOP: return "OP_NOP";
    case OP_VER: return "OP_VER";
    case OP_IF: return "OP_IF";
    case OP_NOTIF: return "OP_NOTIF";
    case OP_VERIF: return "OP_VERIF";
    case OP_VERNOTIF: return "OP_VERNOTIF";
    case OP_ELSE: return "OP_ELSE";
    case OP_ENDIF: return "OP_ENDIF";
    case OP_VERIFY: return "OP_VERIFY";
    case OP_RETURN: return "OP_RETURN";

    // stack ops
    case OP_TOALTSTACK: return "OP_TOALTSTACK";
    case OP_FROMALTSTACK: return "OP_FROMALTSTACK";
    case OP_2DROP: return "OP_2DROP";
    case OP_2DUP: return "OP_2DUP";
    case OP_3DUP: return "OP_3DUP";
    case OP_2OVER: return "OP_2OVER";
    case OP_2ROT: return "OP_2ROT";
    case OP_2SWAP: return "OP_2SWAP";
    case OP_IFDUP: return "OP_IFDUP";
    case OP_DEPTH: return "OP_DEPTH";
    case OP_DROP: return "OP_DROP";
    case OP_DUP: return "OP_DUP";
    case OP_NIP: return "OP_NIP";
    case OP_OVER: return "OP_OVER";
    case OP_PICK: return "OP_PICK";
    case OP_ROLL: return "OP_ROLL";
    case OP_ROT: return "OP_ROT";
    case OP_SWAP: return "OP_SWAP";
    case OP_TUCK: return "OP_TUCK";

    // splice ops
    case OP_CAT: return "OP_CAT";
    case OP_SUBSTR: return "OP_SUBSTR";
    case OP_LEFT: return "OP_LEFT";
    case OP_RIGHT: return "OP_RIGHT";
    case OP_SIZE: return "OP_SIZE";

    // bit logic
    case OP_INVERT: return "OP_INVERT";
    case OP_AND: return "OP_AND";
    case OP_OR: return "OP_OR";
    case OP_XOR: return "OP_XOR";
    case OP_EQUAL: return "OP_EQUAL";
    case OP_EQUALVERIFY: return "OP_EQUALVERIFY";
    case OP_RESERVED1: return "OP_RESERVED1";
    case OP_RESERVED2: return "OP_RESERVED2";

    // numeric
    case OP_1ADD: return "OP_1ADD";
    case OP_1SUB: return "OP_1SUB";
    case OP_2MUL: return "OP_2MUL";
    case OP_2DIV: return "OP_2DIV";
    case OP_NEGATE: return "OP_NEGATE";
    case OP_ABS: return "OP_ABS";
    case OP_NOT: return "OP_NOT";
    case OP_0NOTEQUAL: return "OP_0NOTEQUAL";
    case OP_ADD: return "OP_ADD";
    case OP_SUB: return "OP_SUB";
    case OP_MUL: return "OP_MUL";
    case OP_DIV: return "OP_DIV";
    case OP_MOD: return "OP_MOD";
    case OP_LSHIFT: return "OP_LSHIFT";
    case OP_RSHIFT: return "OP_RSHIFT";
    case OP_BOOLAND: return "OP_BOOLAND";
    case OP_BOOLOR: return "OP_BOOLOR";
    case OP_NUMEQUAL: return "OP_NUMEQUAL";
    case OP_NUMEQUALVERIFY: return "OP_NUMEQUALVERIFY";
    case OP_NUMNOTEQUAL: return "OP_NUMNOTEQUAL";
    case OP_LESSTHAN: return "OP_LESSTHAN";
    case OP_GREATERTHAN: return "OP_GREATERTHAN";
    case OP_LESSTHANOREQUAL: return "OP_LESSTHANOREQUAL";
    case OP_GREATERTHANOREQUAL: return "OP_GREATERTHANOREQUAL";
    case OP_MIN: return "OP_MIN";
    case OP_MAX: return "OP_MAX";
    case OP_WITHIN: return "OP_WITHIN";

    // crypto
    case OP_RIPEMD160: return "OP_RIPEMD160";
    case OP_SHA1: return "OP_SHA1";
    case OP_SHA256: return "OP_SHA256";
    case OP_HASH160: return "OP_HASH160";
    case OP_HASH256: return "OP_HASH256";
    case OP_CODESEPARATOR: return "OP_CODESEPARATOR";
    case OP_CHECKSIG: return "OP_CHECKSIG";
    case OP_CHECKSIGVERIFY: return "OP_CHECKSIGVERIFY";
    case OP_CHECKMULTISIG: return "OP_CHECKMULTISIG";
    case OP_CHECKMULTISIGVERIFY: return "OP_CHECKMULTISIGVERIFY";

    // expansion
    case OP_NOP1: return "OP_NOP1";
    case OP_NOP2: return "OP_NOP2";
    case OP_NOP3: return "OP_NOP3";
    case OP_NOP4: return "OP_NOP4";
    case OP_NOP5: return "OP_NOP5";
    case OP_NOP6: return "OP_NOP6";
    case OP_NOP7: return "OP_NOP7";
    case OP_NOP8: return "OP_NOP8";
    case OP_NOP9: return "OP_NOP9";
    case OP_NOP10: return "OP_NOP10";

    // A literal 0xff byte in a script parses successfully and gets this name, whereas a truncated
    // push appears as "[error]" in ToString.
    case OP_INVALIDOPCODE: return "OP_INVALIDOPCODE";

    // The template placeholders deliberately have no name.
    default: return "OP_UNKNOWN";
    }
}

CScriptNum::CScriptNum(const std::vector<unsigned char>& vch, bool fRequireMinimal)
{
    // Checked before decoding, which keeps the shifts in Decode within 64 bits. Four bytes hold a
    // sign and 31 bits of magnitude, so accepted values run from -2147483647 to 2147483647.
    if (vch.size() > nDefaultMaxNumSize)
        throw scriptnum_error("script number overflow");
    if (fRequireMinimal && !vch.empty()) {
        // The last byte carries the sign; it is superfluous when its other seven bits are zero,
        // unless the byte before it needs its top bit for magnitude (which forces the extra byte).
        if ((vch.back() & 0x7f) == 0) {
            // The size test must come first, since a single byte has no predecessor to index. 05
            // 00 is refused because 05 alone means 5, while 80 00 is accepted as 128, because 80
            // alone would be negative zero. A lone 00 or 80 is refused too: zero is the empty
            // vector.
            if (vch.size() <= 1 || (vch[vch.size() - 2] & 0x80) == 0)
                throw scriptnum_error("non-minimally encoded script number");
        }
    }
    m_value = Decode(vch);
}

int CScriptNum::ToInt() const
{
    // Clamping matters for arithmetic results, which may exceed 32 bits: 2147483647 + 1 comes back
    // as 2147483647 instead of wrapping to a negative number. Values decoded from bytes already
    // fit.
    if (m_value > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (m_value < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return static_cast<int>(m_value);
}

std::vector<unsigned char> CScriptNum::Encode(const int64_t& value)
{
    std::vector<unsigned char> result;
    if (value == 0)
        return result;

    const bool fNeg = value < 0;
    // Magnitude as unsigned so that the most negative value does not overflow.
    uint64_t absvalue = fNeg ? ~static_cast<uint64_t>(value) + 1 : static_cast<uint64_t>(value);
    // Emits the low byte first and stops when no magnitude is left, so there are no superfluous
    // high zero bytes. Zero has returned already, which guarantees at least one byte for the
    // back() calls below.
    while (absvalue) {
        result.push_back(static_cast<unsigned char>(absvalue & 0xff));
        absvalue >>= 8;
    }

    // The top bit of the last byte is the sign. If the magnitude already occupies it, an extra
    // byte carries the sign: 128 becomes 80 00 and -255 becomes ff 80. Otherwise the sign goes
    // into the existing byte, so -1 becomes 81.
    if (result.back() & 0x80)
        result.push_back(fNeg ? 0x80 : 0x00);
    else if (fNeg)
        result.back() |= 0x80;
    return result;
}

int64_t CScriptNum::Decode(const std::vector<unsigned char>& vch)
{
    if (vch.empty())
        return 0;

    // At most 8 bytes arrive here (callers limit decoding to 4), so the shifts stay in range.
    uint64_t result = 0;
    for (size_t i = 0; i != vch.size(); ++i)
        result |= static_cast<uint64_t>(vch[i]) << (8 * i);

    if (vch.back() & 0x80) {
        // Clears the sign bit to leave the magnitude, then negates. For ff 80 the raw value is
        // 0x80ff, the mask leaves 0xff and the result is -255. Negative zero, a lone 80, decodes
        // to 0.
        const uint64_t mask = ~(static_cast<uint64_t>(0x80) << (8 * (vch.size() - 1)));
        return -static_cast<int64_t>(result & mask);
    }
    return static_cast<int64_t>(result);
}

CScript& CScript::operator<<(const std::vector<unsigned char>& b)
{
    // Up to 75 bytes the length itself serves as the opcode, so an empty vector becomes the single
    // byte OP_0. The form depends on length alone: the vector 05 is written as 01 05, not as OP_5,
    // which push_int64 would choose.
    if (b.size() < OP_PUSHDATA1) {
        insert(end(), static_cast<unsigned char>(b.size()));
    } else if (b.size() <= 0xff) {
        insert(end(), OP_PUSHDATA1);
        insert(end(), static_cast<unsigned char>(b.size()));
    } else if (b.size() <= 0xffff) {
        insert(end(), OP_PUSHDATA2);
        // The length is written low byte first, independent of the host's byte order, as ReadOp
        // expects. A push of 300 bytes (0x012c) starts with 4d 2c 01.
        const uint16_t nSize = static_cast<uint16_t>(b.size());
        const unsigned char size_le[2] = {static_cast<unsigned char>(nSize & 0xff),
                                          static_cast<unsigned char>(nSize >> 8)};
        insert(end(), size_le, size_le + sizeof(size_le));
    } else {
        insert(end(), OP_PUSHDATA4);
        const uint32_t nSize = static_cast<uint32_t>(b.size());
        const unsigned char size_le[4] = {static_cast<unsigned char>(nSize & 0xff),
                                          static_cast<unsigned char>((nSize >> 8) & 0xff),
                                          static_cast<unsigned char>((nSize >> 16) & 0xff),
                                          static_cast<unsigned char>(nSize >> 24)};
        insert(end(), size_le, size_le + sizeof(size_le));
    }
    insert(end(), b.begin(), b.end());
    return *this;
}

bool CScript::ReadOp(const_iterator& pc, opcodetype& opcodeRet, std::vector<unsigned char>* pvchRet) const
{
    // Set before any parsing so that each failure return below reports this opcode and an empty
    // data vector, not values left from a previous call.
    opcodeRet = OP_INVALIDOPCODE;
    if (pvchRet)
        pvchRet->clear();
    if (pc >= end())
        return false;

    unsigned int opcode = *pc++;

    // Opcodes up to OP_PUSHDATA4 carry data; anything above is complete in one byte. Each length
    // field is checked against the remaining bytes before it is read. A failure leaves pc after
    // the opcode, and also after the length field if that was readable, so pc is not restored to
    // the start of the operation.
    if (opcode <= OP_PUSHDATA4) {
        unsigned int nSize = 0;
        if (opcode < OP_PUSHDATA1) {
            nSize = opcode;
        } else if (opcode == OP_PUSHDATA1) {
            if (end() - pc < 1)
                return false;
            nSize = *pc++;
        } else if (opcode == OP_PUSHDATA2) {
            if (end() - pc < 2)
                return false;
            nSize = static_cast<unsigned int>(pc[0]) | (static_cast<unsigned int>(pc[1]) << 8);
            pc += 2;
        } else {
            if (end() - pc < 4)
                return false;
            nSize = static_cast<unsigned int>(pc[0]) | (static_cast<unsigned int>(pc[1]) << 8) |
                    (static_cast<unsigned int>(pc[2]) << 16) | (static_cast<unsigned int>(pc[3]) << 24);
            pc += 4;
        }
        // Compare as unsigned sizes: a 4-byte length may exceed any signed distance.
        if (static_cast<size_t>(end() - pc) < nSize)
            return false;
        if (pvchRet)
            pvchRet->assign(pc, pc + nSize);
        pc += nSize;
    }

    // Success does not imply a defined opcode: unassigned byte values are passed through by the
    // cast. Since 0xff also yields OP_INVALIDOPCODE, only the return value tells a failed parse
    // from that byte.
    opcodeRet = static_cast<opcodetype>(opcode);
    return true;
}

unsigned int CScript::GetSigOpCount(bool fAccurate) const
{
    unsigned int n = 0;
    const_iterator pc = begin();
    opcodetype lastOpcode = OP_INVALIDOPCODE;
    while (pc < end()) {
        opcodetype opcode;
        if (!ReadOp(pc, opcode))
            break;
        if (opcode == OP_CHECKSIG || opcode == OP_CHECKSIGVERIFY) {
            n++;
        } else if (opcode == OP_CHECKMULTISIG || opcode == OP_CHECKMULTISIGVERIFY) {
            // The key count is taken only from an OP_1 to OP_16 directly before the opcode. With
            // OP_3 there, the accurate count adds 3; a count pushed as data (01 03) or given as
            // OP_0 adds the full 20, as does the inaccurate mode.
            if (fAccurate && lastOpcode >= OP_1 && lastOpcode <= OP_16)
                n += DecodeOP_N(lastOpcode);
            else
                n += 20;
        }
        // Updated for data pushes as well, so a number opcode earlier in the script is not
        // mistaken for the key count.
        lastOpcode = opcode;
    }
    return n;
}

unsigned int CScript::GetSigOpCount(const CScript& scriptSig) const
{
    if (!IsPayToScriptHash())
        return GetSigOpCount(true);

    // The redeem script is the last push of the signature script; a signature script that is
    // not push-only cannot spend the output, so it counts nothing.
    const_iterator pc = scriptSig.begin();
    std::vector<unsigned char> vData;
    while (pc < scriptSig.end()) {
        opcodetype opcode;
        // ReadOp clears vData on each call, so after the loop it holds the data of the last
        // operation only. If that was OP_1 to OP_16, or the signature script is empty, vData is
        // empty and the count is 0.
        if (!scriptSig.ReadOp(pc, opcode, &vData))
            return 0;
        if (opcode > OP_16)
            return 0;
    }

    // The iterator constructor takes the bytes as the script itself. The constructor taking a
    // vector would wrap them in one push, and no signature operation would be found.
    CScript subscript(vData.begin(), vData.end());
    return subscript.GetSigOpCount(true);
}

bool CScript::IsPayToScriptHash() const
{
    // Compares raw bytes at fixed positions, so only the direct push matches: the same 20 bytes
    // behind OP_PUSHDATA1 make 24 bytes and fail. The size test guards the indexing.
    return size() == 23 && (*this)[0] == OP_HASH160 && (*this)[1] == 0x14 && (*this)[22] == OP_EQUAL;
}

// pc must point into this script. An empty range counts as push-only, and an unparsable push does
// not.
bool CScript::IsPushOnly(const_iterator pc) const
{
    while (pc < end()) {
        opcodetype opcode;
        if (!ReadOp(pc, opcode))
            return false;
        // OP_RESERVED (0x50) lies below OP_16 and therefore passes this test.
        if (opcode > OP_16)
            return false;
    }
    return true;
}

bool CScript::IsNormalPaymentScript() const
{
    if (size() != 25)
        return false;

    const_iterator pc = begin();
    int i = 0;
    while (pc < end()) {
        opcodetype opcode;
        ReadOp(pc, opcode); // a failed parse leaves OP_INVALIDOPCODE, which matches nothing below
        if (i == 0 && opcode != OP_DUP)
            return false;
        if (i == 1 && opcode != OP_HASH160)
            return false;
        if (i == 3 && opcode != OP_EQUALVERIFY)
            return false;
        if (i == 4 && opcode != OP_CHECKSIG)
            return false;
        if (i == 5)
            return false;
        i++;
    }
    return true;
}

std::string CScript::ToString() const
{
    std::string str;
    opcodetype opcode;
    std::vector<unsigned char> vch;
    const_iterator pc = begin();
    while (pc < end()) {
        if (!str.empty())
            str += " ";
        if (!ReadOp(pc, opcode, &vch)) {
            str += "[error]";
            return str;
        }
        if (opcode <= OP_PUSHDATA4) {
            // Four bytes is the most CScriptNum accepts; a longer push would throw, so it is shown
            // as hex. Minimal encoding is not required, which lets any short push print: 2c 01
            // gives 300 and OP_0 gives 0.
            if (vch.size() <= 4)
                str += strprintf("%d", CScriptNum(vch, false).ToInt());
            else
                str += HexStr(vch);
        } else {
            str += GetOpName(opcode);
        }
    }
    return str;
}

// Hashes the raw script bytes without a length prefix, giving the 20-byte value that a
// pay-to-script-hash output carries.
CScriptID::CScriptID(const CScript& in) : uint160(Hash160(in.begin(), in.end())) {}
