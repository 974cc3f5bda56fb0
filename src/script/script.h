#ifndef TOLVA_SCRIPT_SCRIPT_H
#define TOLVA_SCRIPT_SCRIPT_H

#include "pubkey.h"
#include "serialize.h"
#include "uint256.h"

#include <cassert>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

/** Largest item a script may push onto the stack; also the largest redeem script a key store takes. */
static const unsigned int MAX_SCRIPT_ELEMENT_SIZE = 520;

/** The bytes of any byte container (a key, a hash, a vector) as a vector, for pushing. */
template <typename T>
std::vector<unsigned char> ToByteVector(const T& in)
{
    return std::vector<unsigned char>(in.begin(), in.end());
}

/** Script opcodes: one byte each. */
enum opcodetype {
    // push value
    OP_0 = 0x00,
    OP_FALSE = OP_0,
    OP_PUSHDATA1 = 0x4c,
    OP_PUSHDATA2 = 0x4d,
    OP_PUSHDATA4 = 0x4e,
    OP_1NEGATE = 0x4f,
    OP_RESERVED = 0x50,
    OP_1 = 0x51,
    OP_TRUE = OP_1,
    OP_2 = 0x52,
    OP_3 = 0x53,
    OP_4 = 0x54,
    OP_5 = 0x55,
    OP_6 = 0x56,
    OP_7 = 0x57,
    OP_8 = 0x58,
    OP_9 = 0x59,
    OP_10 = 0x5a,
    OP_11 = 0x5b,
    OP_12 = 0x5c,
    OP_13 = 0x5d,
    OP_14 = 0x5e,
    OP_15 = 0x5f,
    OP_16 = 0x60,

    // control
    OP_NOP = 0x61,
    OP_VER = 0x62,
    OP_IF = 0x63,
    OP_NOTIF = 0x64,
    OP_VERIF = 0x65,
    OP_VERNOTIF = 0x66,
    OP_ELSE = 0x67,
    OP_ENDIF = 0x68,
    OP_VERIFY = 0x69,
    OP_RETURN = 0x6a,

    // stack ops
    OP_TOALTSTACK = 0x6b,
    OP_FROMALTSTACK = 0x6c,
    OP_2DROP = 0x6d,
    OP_2DUP = 0x6e,
    OP_3DUP = 0x6f,
    OP_2OVER = 0x70,
    OP_2ROT = 0x71,
    OP_2SWAP = 0x72,
    OP_IFDUP = 0x73,
    OP_DEPTH = 0x74,
    OP_DROP = 0x75,
    OP_DUP = 0x76,
    OP_NIP = 0x77,
    OP_OVER = 0x78,
    OP_PICK = 0x79,
    OP_ROLL = 0x7a,
    OP_ROT = 0x7b,
    OP_SWAP = 0x7c,
    OP_TUCK = 0x7d,

    // splice ops
    OP_CAT = 0x7e,
    OP_SUBSTR = 0x7f,
    OP_LEFT = 0x80,
    OP_RIGHT = 0x81,
    OP_SIZE = 0x82,

    // bit logic
    OP_INVERT = 0x83,
    OP_AND = 0x84,
    OP_OR = 0x85,
    OP_XOR = 0x86,
    OP_EQUAL = 0x87,
    OP_EQUALVERIFY = 0x88,
    OP_RESERVED1 = 0x89,
    OP_RESERVED2 = 0x8a,

    // numeric
    OP_1ADD = 0x8b,
    OP_1SUB = 0x8c,
    OP_2MUL = 0x8d,
    OP_2DIV = 0x8e,
    OP_NEGATE = 0x8f,
    OP_ABS = 0x90,
    OP_NOT = 0x91,
    OP_0NOTEQUAL = 0x92,

    OP_ADD = 0x93,
    OP_SUB = 0x94,
    OP_MUL = 0x95,
    OP_DIV = 0x96,
    OP_MOD = 0x97,
    OP_LSHIFT = 0x98,
    OP_RSHIFT = 0x99,

    OP_BOOLAND = 0x9a,
    OP_BOOLOR = 0x9b,
    OP_NUMEQUAL = 0x9c,
    OP_NUMEQUALVERIFY = 0x9d,
    OP_NUMNOTEQUAL = 0x9e,
    OP_LESSTHAN = 0x9f,
    OP_GREATERTHAN = 0xa0,
    OP_LESSTHANOREQUAL = 0xa1,
    OP_GREATERTHANOREQUAL = 0xa2,
    OP_MIN = 0xa3,
    OP_MAX = 0xa4,

    OP_WITHIN = 0xa5,

    // crypto
    OP_RIPEMD160 = 0xa6,
    OP_SHA1 = 0xa7,
    OP_SHA256 = 0xa8,
    OP_HASH160 = 0xa9,
    OP_HASH256 = 0xaa,
    OP_CODESEPARATOR = 0xab,
    OP_CHECKSIG = 0xac,
    OP_CHECKSIGVERIFY = 0xad,
    OP_CHECKMULTISIG = 0xae,
    OP_CHECKMULTISIGVERIFY = 0xaf,

    // expansion
    OP_NOP1 = 0xb0,
    OP_NOP2 = 0xb1,
    OP_NOP3 = 0xb2,
    OP_NOP4 = 0xb3,
    OP_NOP5 = 0xb4,
    OP_NOP6 = 0xb5,
    OP_NOP7 = 0xb6,
    OP_NOP8 = 0xb7,
    OP_NOP9 = 0xb8,
    OP_NOP10 = 0xb9,

    // placeholders of the output templates; never valid inside a script
    OP_TPL_SMALLINT = 0xfa,
    OP_TPL_PUBKEYS = 0xfb,
    OP_TPL_PUBKEYHASH = 0xfd,
    OP_TPL_PUBKEY = 0xfe,

    OP_INVALIDOPCODE = 0xff,
};

/** Text name of an opcode ("OP_DUP", "0", "16", ...); "OP_UNKNOWN" for values without a name. */
const char* GetOpName(opcodetype opcode);

/** Thrown when a byte vector cannot be read as a script number. Never leaves the interpreter. */
class scriptnum_error : public std::runtime_error
{
public:
    explicit scriptnum_error(const std::string& str) : std::runtime_error(str) {}
};

/**
 * A number as scripts see it: a signed 64-bit value whose byte form is little-endian
 * sign-and-magnitude, as short as possible (zero is the empty vector).
 *
 * Operands read from the stack are at most nDefaultMaxNumSize bytes; results of arithmetic may
 * be longer and are still valid stack items. The arithmetic operators require the exact result
 * to fit in 64 bits (asserted); operands of at most 4 bytes always keep to that.
 */
class CScriptNum
{
public:
    static const size_t nDefaultMaxNumSize = 4;

    explicit CScriptNum(const int64_t& n) : m_value(n) {}

    /**
     * Decodes a byte form. Throws scriptnum_error "script number overflow" for more than four
     * bytes and, when fRequireMinimal is set, "non-minimally encoded script number" for a form
     * that has a superfluous last byte.
     */
    explicit CScriptNum(const std::vector<unsigned char>& vch, bool fRequireMinimal);

    inline bool operator==(const int64_t& rhs) const { return m_value == rhs; }
    inline bool operator!=(const int64_t& rhs) const { return m_value != rhs; }
    inline bool operator<=(const int64_t& rhs) const { return m_value <= rhs; }
    inline bool operator<(const int64_t& rhs) const { return m_value < rhs; }
    inline bool operator>=(const int64_t& rhs) const { return m_value >= rhs; }
    inline bool operator>(const int64_t& rhs) const { return m_value > rhs; }

    inline bool operator==(const CScriptNum& rhs) const { return operator==(rhs.m_value); }
    inline bool operator!=(const CScriptNum& rhs) const { return operator!=(rhs.m_value); }
    inline bool operator<=(const CScriptNum& rhs) const { return operator<=(rhs.m_value); }
    inline bool operator<(const CScriptNum& rhs) const { return operator<(rhs.m_value); }
    inline bool operator>=(const CScriptNum& rhs) const { return operator>=(rhs.m_value); }
    inline bool operator>(const CScriptNum& rhs) const { return operator>(rhs.m_value); }

    inline CScriptNum operator+(const int64_t& rhs) const { CScriptNum r(*this); r += rhs; return r; }
    inline CScriptNum operator-(const int64_t& rhs) const { CScriptNum r(*this); r -= rhs; return r; }
    inline CScriptNum operator+(const CScriptNum& rhs) const { return operator+(rhs.m_value); }
    inline CScriptNum operator-(const CScriptNum& rhs) const { return operator-(rhs.m_value); }

    inline CScriptNum& operator+=(const CScriptNum& rhs) { return operator+=(rhs.m_value); }
    inline CScriptNum& operator-=(const CScriptNum& rhs) { return operator-=(rhs.m_value); }

    inline CScriptNum operator-() const
    {
        assert(m_value != std::numeric_limits<int64_t>::min());
        return CScriptNum(-m_value);
    }

    inline CScriptNum& operator=(const int64_t& rhs)
    {
        m_value = rhs;
        return *this;
    }

    inline CScriptNum& operator+=(const int64_t& rhs)
    {
        assert(rhs == 0 || (rhs > 0 && m_value <= std::numeric_limits<int64_t>::max() - rhs) ||
               (rhs < 0 && m_value >= std::numeric_limits<int64_t>::min() - rhs));
        m_value += rhs;
        return *this;
    }

    inline CScriptNum& operator-=(const int64_t& rhs)
    {
        assert(rhs == 0 || (rhs > 0 && m_value >= std::numeric_limits<int64_t>::min() + rhs) ||
               (rhs < 0 && m_value <= std::numeric_limits<int64_t>::max() + rhs));
        m_value -= rhs;
        return *this;
    }

    /** The value clamped to the range of a signed 32-bit integer. */
    int ToInt() const;

    /** The byte form. */
    std::vector<unsigned char> ToBytes() const { return Encode(m_value); }

private:
    static std::vector<unsigned char> Encode(const int64_t& value);
    static int64_t Decode(const std::vector<unsigned char>& vch);

    int64_t m_value;
};

/**
 * A script: a plain byte vector with builders that append pushes and opcodes and a parser that
 * walks it one operation at a time. The type imposes no size limit.
 */
class CScript : public std::vector<unsigned char>
{
public:
    /** Appends a number: OP_0, OP_1NEGATE or OP_1..OP_16 where one exists, else a data push of its byte form. */
    CScript& push_int64(int64_t n)
    {
        if (n == -1 || (n >= 1 && n <= 16)) {
            push_back(static_cast<unsigned char>(n + (OP_1 - 1)));
        } else if (n == 0) {
            push_back(OP_0);
        } else {
            *this << CScriptNum(n).ToBytes();
        }
        return *this;
    }

    CScript() {}
    CScript(const_iterator pbegin, const_iterator pend) : std::vector<unsigned char>(pbegin, pend) {}
    CScript(const unsigned char* pbegin, const unsigned char* pend) : std::vector<unsigned char>(pbegin, pend) {}
    /** A script holding exactly one data push of the bytes (not the bytes themselves). */
    explicit CScript(const std::vector<unsigned char>& b) { operator<<(b); }

    ADD_SERIALIZE_METHODS;

    template <typename Stream, typename Operation>
    inline void SerializationOp(Stream& s, Operation ser_action, int nType, int nVersion)
    {
        READWRITE(static_cast<std::vector<unsigned char>&>(*this));
    }

    CScript& operator<<(int64_t b) { return push_int64(b); }

    /** Appends the opcode byte; a value outside 0..255 throws std::runtime_error. */
    CScript& operator<<(opcodetype opcode)
    {
        if (opcode < 0 || opcode > 0xff)
            throw std::runtime_error("CScript::operator<<() : invalid opcode");
        insert(end(), static_cast<unsigned char>(opcode));
        return *this;
    }

    CScript& operator<<(const CScriptNum& b)
    {
        *this << b.ToBytes();
        return *this;
    }

    /** Appends a data push in its smallest form (direct, OP_PUSHDATA1, 2 or 4 by length). */
    CScript& operator<<(const std::vector<unsigned char>& b);

    /** Appends a data push of the key's bytes; an invalid key gives an empty push (OP_0). */
    CScript& operator<<(const CPubKey& key)
    {
        *this << ToByteVector(key);
        return *this;
    }

    /**
     * Parses the operation at pc and moves pc past it. On failure (pc at the end, or a push
     * running past the end) returns false with opcodeRet OP_INVALIDOPCODE and pvchRet empty;
     * pc then stays where the parse stopped. pvchRet, when given, receives the pushed bytes
     * (empty for operations that push nothing).
     */
    bool ReadOp(const_iterator& pc, opcodetype& opcodeRet, std::vector<unsigned char>* pvchRet = nullptr) const;

    bool GetOp(const_iterator& pc, opcodetype& opcodeRet, std::vector<unsigned char>& vchRet) const
    {
        return ReadOp(pc, opcodeRet, &vchRet);
    }

    bool GetOp(const_iterator& pc, opcodetype& opcodeRet) const { return ReadOp(pc, opcodeRet, nullptr); }

    /** Same as above, for callers that hold a mutable iterator (for example while erasing). */
    bool GetOp(iterator& pc, opcodetype& opcodeRet, std::vector<unsigned char>& vchRet)
    {
        const_iterator pc2 = pc;
        bool fRet = ReadOp(pc2, opcodeRet, &vchRet);
        pc = begin() + (pc2 - begin());
        return fRet;
    }

    bool GetOp(iterator& pc, opcodetype& opcodeRet)
    {
        const_iterator pc2 = pc;
        bool fRet = ReadOp(pc2, opcodeRet, nullptr);
        pc = begin() + (pc2 - begin());
        return fRet;
    }

    /** OP_0 for 0, OP_1..OP_16 for 1..16; n outside 0..16 is a programming error. */
    static opcodetype EncodeOP_N(int n)
    {
        assert(n >= 0 && n <= 16);
        if (n == 0)
            return OP_0;
        return static_cast<opcodetype>(OP_1 + n - 1);
    }

    /** 0 for OP_0, 1..16 for OP_1..OP_16; any other opcode is a programming error. */
    static int DecodeOP_N(opcodetype opcode)
    {
        if (opcode == OP_0)
            return 0;
        assert(opcode >= OP_1 && opcode <= OP_16);
        return static_cast<int>(opcode) - static_cast<int>(OP_1 - 1);
    }

    /**
     * Signature operations in this script. CHECKSIG(VERIFY) counts 1; CHECKMULTISIG(VERIFY)
     * counts 20, or with fAccurate the key count when an OP_1..OP_16 precedes it. Counting stops
     * at the first unparsable operation.
     */
    unsigned int GetSigOpCount(bool fAccurate) const;

    /**
     * Signature operations of spending this output script with scriptSig: for pay-to-script-hash
     * the accurate count of the redeem script (the last push of scriptSig), otherwise the
     * accurate count of this script.
     */
    unsigned int GetSigOpCount(const CScript& scriptSig) const;

    /** Exactly OP_HASH160, a direct 20-byte push and OP_EQUAL (23 bytes). */
    bool IsPayToScriptHash() const;

    /** Whether every operation from pc on is a push or a small number (opcode <= OP_16). */
    bool IsPushOnly(const_iterator pc) const;
    bool IsPushOnly() const { return IsPushOnly(begin()); }

    /** The plain 25-byte pay-to-key-hash shape: DUP HASH160 <21-byte op> EQUALVERIFY CHECKSIG. */
    bool IsNormalPaymentScript() const;

    /** Text form for logs and the RPC interface: operations separated by single spaces. */
    std::string ToString() const;
};

/** The id of a script: Hash160 of its bytes. Redeem scripts are stored and addressed by it. */
class CScriptID : public uint160
{
public:
    CScriptID() : uint160() {}
    CScriptID(const CScript& in);
    CScriptID(const uint160& in) : uint160(in) {}
};

#endif // TOLVA_SCRIPT_SCRIPT_H
