/*
 * Checks signing, verification, recovery, encoding and import of secp256k1 keys, mostly against
 * bytes the tests build for themselves. A typical test derives a fixed key and hash from an index,
 * signs, splits the signature into r and s, and feeds rebuilt or damaged bytes back to the
 * verifier, the recovery or the importer. Numbers travel as 32-byte big-endian vectors, which the
 * small helpers subtract, compare and wrap in DER. One set of builders writes strict DER, a second
 * writes loose DER for the tolerant reader. The verifier selection is shared by all public keys,
 * so the test that switches it also puts it back.
 */
#include "key.h"

#include "crypto/sha256.h"
#include "ecdsa_der.h"
#include "eccryptoverify.h"
#include "ecwrapper.h"
#include "hash.h"
#include "pubkey.h"
#include "serialize.h"
#include "streams.h"
#include "uint256.h"

#include "test/test_tolva.h"

#include "utilstrencodings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Elements are unsigned, so the tests on bit 0x80 and the subtraction in SubBE see values from 0
// to 255.
typedef std::vector<unsigned char> Bytes;

// The group order n. Secrets and both signature elements must lie in 1..n-1, so the constants
// below sit on the edges of that range.
const char* const HEX_N = "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141";
const char* const HEX_N_MINUS_1 = "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364140";
const char* const HEX_HALF = "7fffffffffffffffffffffffffffffff5d576e7357a4501ddfe92f46681b20a0"; // (n - 1) / 2
// The smallest value that counts as high S. Since n is odd, n - HEX_HALF_PLUS_1 is HEX_HALF, so
// negating modulo n swaps the two halves of the range.
const char* const HEX_HALF_PLUS_1 = "7fffffffffffffffffffffffffffffff5d576e7357a4501ddfe92f46681b20a1";

// Left-pads with zero digits so that a number written without them still parses to 32 bytes: "1"
// gains 63 zeros. A string of 64 digits or more comes back unchanged and is not cut.
std::string PadHex64(const std::string& hex)
{
    return hex.size() >= 64 ? hex : std::string(64 - hex.size(), '0') + hex;
}

/** a - b for 32-byte big-endian numbers with a >= b. */
Bytes SubBE(const Bytes& a, const Bytes& b)
{
    Bytes out(32);
    int borrow = 0;
    // Works from the least significant byte up, because each borrow has to reach the next higher
    // byte.
    for (int i = 31; i >= 0; i--) {
        // d lies between -256 and 255. The extreme 0 - 255 - 1 = -256 stores 0 and borrows again;
        // 0x41 - 0x42 = -1 stores 0xFF and borrows.
        int d = int(a[i]) - int(b[i]) - borrow;
        borrow = d < 0;
        out[i] = (unsigned char)(d + (borrow ? 256 : 0));
    }
    // A borrow out of the top byte is dropped, so with a < b the result would wrap modulo 2^256.
    // That is why callers must ensure a >= b.
    return out;
}

// The first differing byte from the most significant end decides. Equal numbers give true, so a
// value of exactly n counts as one that needs reducing. Both inputs must hold at least 32 bytes.
bool GreaterOrEqualBE(const Bytes& a, const Bytes& b)
{
    for (size_t i = 0; i < 32; i++)
        if (a[i] != b[i]) return a[i] > b[i];
    return true;
}

uint256 HashFromBytes(const Bytes& b) { return uint256(b); }

/** A fixed secret per index, so failures are reproducible. */
CKey TestKey(int i, bool fCompressed)
{
    std::string seed = "key " + std::to_string(i);
    uint256 h = Hash(seed.begin(), seed.end());
    CKey key;
    key.SetFromBytes(h.begin(), h.end(), fCompressed);
    // A digest of zero or of n and above would be refused as a secret, and this line reports it.
    // It is an EXPECT because a fatal assertion can only be used in a function returning void.
    EXPECT_TRUE(key.IsValid());
    return key;
}

// The text prefix differs from the one in TestKey, so key i and message i come from different
// inputs. Callers add 1000 to the index to get a second message outside their loop's range.
uint256 TestHash(int i)
{
    std::string msg = "message " + std::to_string(i);
    return Hash(msg.begin(), msg.end());
}

/** Splits a strict DER signature into r and s, each as 32 big-endian bytes; false on any other shape. */
bool ParseStrictDER(const Bytes& sig, Bytes& r, Bytes& s)
{
    // The shortest form is 30 06 02 01 r 02 01 s, which is 8 bytes. One length byte is enough for
    // 256-bit values, whose strict encoding stays within 72 bytes.
    if (sig.size() < 8 || sig[0] != 0x30 || sig[1] != sig.size() - 2) return false;
    size_t pos = 2;
    Bytes* parts[2] = {&r, &s};
    for (Bytes* part : parts) {
        // Tag and length byte must both lie inside the input before they are read.
        if (pos + 2 > sig.size() || sig[pos] != 0x02) return false;
        size_t len = sig[pos + 1];
        pos += 2;
        // The order matters: ruling out an empty integer and one that runs past the end makes the
        // read of sig[pos] on the next line valid.
        if (len == 0 || pos + len > sig.size()) return false;
        if (sig[pos] & 0x80) return false;                               // negative
        // A leading zero is allowed where the next byte would otherwise look negative: 00 80
        // passes, 00 7F does not. A lone 00 passes here as the value zero, since this function
        // checks shape and not range.
        if (len > 1 && sig[pos] == 0 && !(sig[pos + 1] & 0x80)) return false; // not minimal
        Bytes v(sig.begin() + pos, sig.begin() + pos + len);
        // Drops the sign byte of a 33-byte body such as 00 80 .., leaving the 32 value bytes. A
        // body that is still longer afterwards is a number too big for 32 bytes.
        while (v.size() > 32 && v[0] == 0)
            v.erase(v.begin());
        if (v.size() > 32) return false;
        // Restores leading zeros that DER leaves out: a 31-byte value gets one zero in front, so r
        // and s can be compared bytewise with the halves of a compact signature.
        part->assign(32 - v.size(), 0);
        part->insert(part->end(), v.begin(), v.end());
        pos += len;
    }
    // Bytes left over after s make the signature not strict.
    return pos == sig.size();
}

/** Strict DER of r and s given as 32 big-endian bytes each. */
Bytes MakeDER(const Bytes& r, const Bytes& s)
{
    // Encodes without any range check, so callers can also wrap values such as n that a verifier
    // has to refuse.
    auto integer = [](const Bytes& v) {
        size_t i = 0;
        // Stops at index 31 so that one byte remains even for zero, which becomes 02 01 00.
        while (i < 31 && v[i] == 0)
            i++;
        Bytes out(v.begin() + i, v.end());
        // A set top bit would make the number negative, so a zero goes in front. A 32-byte value
        // starting with 80 ends up as 02 21 00 80 and so on.
        if (out[0] & 0x80) out.insert(out.begin(), 0);
        // The length goes in before the tag, while out still holds just the body. Swapping the two
        // inserts would count the tag as part of the body.
        out.insert(out.begin(), (unsigned char)out.size());
        out.insert(out.begin(), 0x02);
        return out;
    };
    Bytes ri = integer(r), si = integer(s);
    // Each integer takes at most 2 + 33 = 35 bytes, so the content is at most 70 and its length
    // fits the one-byte short form.
    Bytes out{0x30, (unsigned char)(ri.size() + si.size())};
    out.insert(out.end(), ri.begin(), ri.end());
    out.insert(out.end(), si.begin(), si.end());
    return out;
}

} // namespace

// The valid range for a secret is 1..n-1. The table takes both sides of each edge and expects the
// raw check, the static check of the key class and the setter to agree on it.
TEST(KeyTest, SecretRangeEdges)
{
    struct Case {
        std::string hex;
        bool fValid;
    } cases[] = {
        {std::string(64, '0'), false},
        {PadHex64("1"), true},
        {PadHex64("2"), true},
        {HEX_N_MINUS_1, true},
        {HEX_N, false},
        {"fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364142", false},
        {std::string(64, 'f'), false},
        {HEX_HALF, true},
    };
    for (const Case& c : cases) {
        Bytes b = ParseHexForTest(c.hex);
        EXPECT_EQ(eccrypto::Check(b.data()), c.fValid) << c.hex;
        EXPECT_EQ(CKey::Check(b.data()), c.fValid) << c.hex;
        for (bool fCompressed : {false, true}) {
            CKey key;
            key.SetFromBytes(b.begin(), b.end(), fCompressed);
            EXPECT_EQ(key.IsValid(), c.fValid) << c.hex;
            // Flag and bytes are compared just for accepted secrets; what a refused key reports
            // for them is left open here.
            if (c.fValid) {
                EXPECT_EQ(key.IsCompressed(), fCompressed);
                EXPECT_EQ(Bytes(key.begin(), key.end()), b);
            }
        }
    }

    // Anything but exactly 32 bytes is refused, and a refused value leaves the key invalid.
    CKey key = TestKey(1, true);
    // Read as numbers, both fillers are nonzero, and the 31-byte one is far below n, so it is the
    // length that gets it refused.
    Bytes b31(31, 1), b33(33, 1);
    key.SetFromBytes(b31.begin(), b31.end(), true);
    EXPECT_FALSE(key.IsValid());
    // The key is made valid again before each attempt. Otherwise the check afterwards would pass
    // on the failure left by the previous one and prove nothing about this setter call.
    key = TestKey(1, true);
    key.SetFromBytes(b33.begin(), b33.end(), true);
    EXPECT_FALSE(key.IsValid());
    key = TestKey(1, true);
    Bytes bn = ParseHexForTest(HEX_N);
    key.SetFromBytes(bn.begin(), bn.end(), true);
    EXPECT_FALSE(key.IsValid());

    // A default-constructed key is the invalid state the other tests rely on when they expect
    // signing to fail.
    CKey def;
    EXPECT_FALSE(def.IsValid());
    EXPECT_FALSE(def.IsCompressed());
}

// fFull is the answer for the range 1..n-1 and fHalf for 1..(n-1)/2, which is the low-S rule. The
// last argument of the check chooses between them.
TEST(KeyTest, SignatureElementRange)
{
    struct Case {
        std::string hex;
        bool fFull;
        bool fHalf;
    } cases[] = {
        {"", false, false},
        {"00", false, false},
        {std::string(64, '0'), false, false},
        {"01", true, true},
        {"0001", true, true},
        {HEX_HALF, true, true},
        {HEX_HALF_PLUS_1, true, false},
        {HEX_N_MINUS_1, true, false},
        {std::string("00") + HEX_N_MINUS_1, true, false}, // leading zero bytes do not count
        {HEX_N, false, false},
        {std::string("01") + std::string(64, '0'), false, false}, // 33 significant bytes
    };
    for (const Case& c : cases) {
        Bytes b = ParseHexForTest(c.hex);
        // Length is passed separately, so an element may be shorter or longer than 32 bytes: 00 01
        // counts as 1, and 33 bytes pass if the first is zero. For the empty case data() may be
        // null, so the length has to be looked at before any byte.
        EXPECT_EQ(eccrypto::CheckSignatureElement(b.data(), (int)b.size(), false), c.fFull) << c.hex;
        EXPECT_EQ(eccrypto::CheckSignatureElement(b.data(), (int)b.size(), true), c.fHalf) << c.hex;
    }
}

// Signing twice must give identical bytes, which holds if the nonce depends on nothing but key and
// hash.
TEST(KeyTest, DeterministicLowSSignatures)
{
    for (int i = 0; i < 32; i++) {
        CKey key = TestKey(i, i % 2 == 0);
        CPubKey pubkey = key.GetPubKey();
        uint256 hash = TestHash(i);
        Bytes sig1, sig2;
        ASSERT_TRUE(key.Sign(hash, sig1));
        ASSERT_TRUE(key.Sign(hash, sig2));
        EXPECT_EQ(sig1, sig2);
        // 72 is the general maximum of 2 + 35 + 35 bytes. With a low s, whose top bit is clear,
        // the sum is at most 2 + 35 + 34 = 71.
        EXPECT_LE(sig1.size(), 72u);

        Bytes r, s;
        ASSERT_TRUE(ParseStrictDER(sig1, r, s)) << i;
        // The flag true asks for the lower half. The check of r below passes false, because r may
        // lie anywhere in 1..n-1.
        EXPECT_TRUE(eccrypto::CheckSignatureElement(s.data(), 32, true)) << "high s at " << i;
        EXPECT_TRUE(eccrypto::CheckSignatureElement(r.data(), 32, false));

        EXPECT_TRUE(pubkey.Verify(hash, sig1));
        EXPECT_FALSE(pubkey.Verify(TestHash(i + 1000), sig1));
        EXPECT_FALSE(TestKey(i + 1, true).GetPubKey().Verify(hash, sig1));

        // The high-S twin of a valid signature verifies too: only script flags enforce low S.
        Bytes sHigh = SubBE(ParseHexForTest(HEX_N), s);
        // Replacing s by n - s turns the point the verifier computes into its negative. That point
        // has the same x coordinate, so it still matches r.
        EXPECT_TRUE(pubkey.Verify(hash, MakeDER(r, sHigh)));

        // Another hash gives another signature.
        Bytes sig3;
        ASSERT_TRUE(key.Sign(TestHash(i + 1000), sig3));
        EXPECT_NE(sig1, sig3);
    }

    // An invalid key must make both signing methods return false, not sign with whatever bytes it
    // holds.
    CKey invalid;
    Bytes sig;
    EXPECT_FALSE(invalid.Sign(TestHash(0), sig));
    EXPECT_FALSE(invalid.SignCompact(TestHash(0), sig));
}

TEST(KeyTest, VerifyRejectsMalformedInput)
{
    CKey key = TestKey(7, true);
    CPubKey pubkey = key.GetPubKey();
    uint256 hash = TestHash(7);
    Bytes sig;
    ASSERT_TRUE(key.Sign(hash, sig));

    EXPECT_FALSE(pubkey.Verify(hash, Bytes()));
    // With the last byte gone, the announced lengths reach past the end of the input.
    EXPECT_FALSE(pubkey.Verify(hash, Bytes(sig.begin(), sig.end() - 1)));
    Bytes flipped = sig;
    // The last byte is the low byte of s. Changing its lowest bit keeps the DER structure intact,
    // so this case has to fail in the arithmetic and not in the parser.
    flipped[flipped.size() - 1] ^= 1;
    EXPECT_FALSE(pubkey.Verify(hash, flipped));
    EXPECT_FALSE(CPubKey().Verify(hash, sig));

    // A key with a valid header but no point behind it.
    Bytes notPoint = ParseHexForTest("02" + std::string(62, '0') + "07");
    CPubKey bad(notPoint);
    // IsValid judges header and length, which are right here. Whether x belongs to a curve point
    // is the question for IsFullyValid, and Verify must fail without the caller having asked it.
    ASSERT_TRUE(bad.IsValid());
    EXPECT_FALSE(bad.IsFullyValid());
    EXPECT_FALSE(bad.Verify(hash, sig));
}

namespace
{
/** A DER length of value nLen: short form when nLongBytes is 0, else long form with that many bytes. */
Bytes EncodeLength(size_t nLen, size_t nLongBytes)
{
    // The short form holds up to 127. From 128 on the byte would have its top bit set and be read
    // as a long or indefinite form, so callers with longer content must pass nLongBytes.
    if (nLongBytes == 0) return Bytes{(unsigned char)nLen};
    Bytes out{(unsigned char)(0x80 | nLongBytes)};
    // Writes the most significant byte first: length 70 in three bytes is 83 00 00 46. Positions
    // beyond the width of size_t are written as zero, since shifting by that many bits is
    // undefined.
    for (size_t i = nLongBytes; i-- > 0;)
        out.push_back(i < sizeof(size_t) ? (unsigned char)(nLen >> (8 * i)) : 0);
    return out;
}

// Takes the first argument by value and appends to that copy, so calls can be nested without
// changing the vectors passed in.
Bytes Cat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

/** An INTEGER of the 32-byte value v: minimal, then nPad more zero bytes in front. */
Bytes EncodeInteger(const Bytes& v, size_t nPad = 0, size_t nLongBytes = 0)
{
    size_t i = 0;
    // Keeps the last byte even if it is zero, so an all-zero v encodes as 02 01 00 and not as an
    // empty integer.
    while (i < v.size() - 1 && v[i] == 0)
        i++;
    Bytes body(v.begin() + i, v.end());
    if (body[0] & 0x80) body.insert(body.begin(), 0);
    // The padding comes on top of a sign byte that is already there. For a 32-byte value starting
    // with 80 and nPad 4, the body is 4 + 1 + 32 = 37 bytes.
    body.insert(body.begin(), nPad, 0);
    return Cat(Cat(Bytes{0x02}, EncodeLength(body.size(), nLongBytes)), body);
}

// The default short form suits content of up to 127 bytes. The case that pads r and s to about 100
// bytes each passes 1, because its content is over 200 bytes.
Bytes EncodeSequence(const Bytes& content, size_t nLongBytes = 0)
{
    return Cat(Cat(Bytes{0x30}, EncodeLength(content.size(), nLongBytes)), content);
}

// Length byte 80 announces no length; the content runs until the end marker 00 00.
Bytes EncodeIndefinite(const Bytes& content) { return Cat(Cat(Bytes{0x30, 0x80}, content), Bytes{0x00, 0x00}); }

} // namespace

// Blocks from before strict-DER enforcement and every block signature are read this way, so what
// the reader accepts is part of the chain rules: pin it down case by case.
TEST(KeyTest, TolerantDERReading)
{
    // All cases start from this one signature, so each differs from a signature known to verify by
    // the detail its name gives.
    CKey key = TestKey(3, false);
    CPubKey pubkey = key.GetPubKey();
    uint256 hash = TestHash(3);
    Bytes sig;
    ASSERT_TRUE(key.Sign(hash, sig));
    Bytes r, s;
    ASSERT_TRUE(ParseStrictDER(sig, r, s));
    const Bytes n = ParseHexForTest(HEX_N);
    const Bytes sHigh = SubBE(n, s);
    // The minimal content, roughly 70 bytes, that most cases wrap or alter.
    const Bytes rs = Cat(EncodeInteger(r), EncodeInteger(s));
    // A signature value with its top bit set, so that its minimal form carries a 0x00 in front.
    const Bytes vTop = ParseHexForTest("80" + std::string(62, '1'));
    Bytes one(32, 0);
    one[31] = 1;
    Bytes nPlus1 = n;
    // The last byte of n is 0x41, so the increment needs no carry into the byte before it.
    nPlus1[31]++;
    // Starts with 0x11, so it is neither negative nor padded; its size is the one reason to refuse
    // it.
    Bytes longR(33, 0x11); // 33 value bytes without a leading zero
    Bytes rBitString = EncodeInteger(r);
    // The length and body stay those of a proper integer; just the tag is changed.
    rBitString[0] = 0x03;

    // REFUSED and READ both end in a failed verification, so the reader must be called directly to
    // tell them apart. Swapped r and s, for example, are in range and get read, but do not fit the
    // hash.
    enum Answer { REFUSED, READ, VALID }; // READ: the reader accepts it, verification then fails
    // The table separates what is tolerated from what is not. Extra length bytes, extra zeros in
    // front of an integer and bytes after the sequence are accepted. Negative or empty integers,
    // an indefinite length on an integer, a third element inside the sequence and values outside
    // 1..n-1 are refused. The length 89 01 followed by eight zero bytes announces 2^64, more than
    // 64 bits can hold.
    struct Case {
        const char* name;
        Bytes sig;
        Answer answer;
    } cases[] = {
        {"canonical", EncodeSequence(rs), VALID},
        {"as signed", sig, VALID},
        // Lengths.
        {"sequence length 81", EncodeSequence(rs, 1), VALID},
        {"sequence length 82 00", EncodeSequence(rs, 2), VALID},
        {"sequence length 83 00 00", EncodeSequence(rs, 3), VALID},
        {"sequence length 84 00 00 00", EncodeSequence(rs, 4), VALID},
        {"sequence length in 9 bytes", EncodeSequence(rs, 9), VALID},
        {"sequence length in 126 bytes", EncodeSequence(rs, 126), VALID},
        {"r length 81", EncodeSequence(Cat(EncodeInteger(r, 0, 1), EncodeInteger(s))), VALID},
        {"s length 82 00", EncodeSequence(Cat(EncodeInteger(r), EncodeInteger(s, 0, 2))), VALID},
        {"r length in 5 bytes, s in 12", EncodeSequence(Cat(EncodeInteger(r, 0, 5), EncodeInteger(s, 0, 12))), VALID},
        {"every length long", EncodeSequence(Cat(EncodeInteger(r, 0, 3), EncodeInteger(s, 0, 4)), 7), VALID},
        {"indefinite sequence", EncodeIndefinite(rs), VALID},
        {"indefinite sequence, long integer lengths", EncodeIndefinite(Cat(EncodeInteger(r, 0, 2), EncodeInteger(s, 0, 3))), VALID},
        {"indefinite sequence, bytes after its end", Cat(EncodeIndefinite(rs), Bytes{0x30, 0x01}), VALID},
        {"indefinite sequence without its end", Cat(Bytes{0x30, 0x80}, rs), REFUSED},
        {"indefinite sequence with one end byte", Cat(Cat(Bytes{0x30, 0x80}, rs), Bytes{0x00}), REFUSED},
        {"indefinite sequence ended by 00 01", Cat(Cat(Bytes{0x30, 0x80}, rs), Bytes{0x00, 0x01}), REFUSED},
        {"indefinite sequence with a third element", EncodeIndefinite(Cat(rs, Bytes{0x02, 0x01, 0x01})), REFUSED},
        {"indefinite integer length", EncodeIndefinite(Cat(Cat(Bytes{0x02, 0x80}, EncodeInteger(r)), EncodeInteger(s))), REFUSED},
        {"length FF", Cat(Bytes{0x30, 0xFF}, rs), REFUSED},
        {"long length runs past the input", Cat(Bytes{0x30, 0x84, 0x00, 0x00}, Bytes{}), REFUSED},
        {"long length too big for any input", Cat(Cat(Bytes{0x30, 0x89, 0x01}, Bytes(8, 0x00)), rs), REFUSED},
        {"sequence length one short", Cat(Bytes{0x30, (unsigned char)(rs.size() - 1)}, rs), REFUSED},
        {"sequence length past the end", Cat(Bytes{0x30, (unsigned char)(rs.size() + 1)}, rs), REFUSED},
        {"s length past the sequence", EncodeSequence(Cat(EncodeInteger(r), Cat(Bytes{0x02, 0x7F}, Bytes(s.begin(), s.end())))), REFUSED},
        // Integers.
        {"r with one extra zero byte", EncodeSequence(Cat(EncodeInteger(r, 1), EncodeInteger(s))), VALID},
        {"s with two extra zero bytes", EncodeSequence(Cat(EncodeInteger(r), EncodeInteger(s, 2))), VALID},
        {"r and s padded to 100 bytes", EncodeSequence(Cat(EncodeInteger(r, 100 - r.size()), EncodeInteger(s, 100 - s.size())), 1), VALID},
        {"padded r in an indefinite sequence", EncodeIndefinite(Cat(EncodeInteger(r, 3), EncodeInteger(s))), VALID},
        {"top-bit value minimal", EncodeSequence(Cat(EncodeInteger(vTop), EncodeInteger(s))), READ},
        {"top-bit value padded", EncodeSequence(Cat(EncodeInteger(vTop, 4), EncodeInteger(s))), READ},
        {"top-bit value without its zero: negative", EncodeSequence(Cat(Cat(Bytes{0x02, 0x20}, vTop), EncodeInteger(s))), REFUSED},
        {"negative s", EncodeSequence(Cat(EncodeInteger(r), Bytes{0x02, 0x01, 0xFF})), REFUSED},
        {"empty r", EncodeSequence(Cat(Bytes{0x02, 0x00}, EncodeInteger(s))), REFUSED},
        {"r of 33 value bytes", EncodeSequence(Cat(Cat(Bytes{0x02, 0x21}, longR), EncodeInteger(s))), REFUSED},
        {"r of 33 value bytes behind a zero", EncodeSequence(Cat(Cat(Bytes{0x02, 0x22, 0x00}, longR), EncodeInteger(s))), REFUSED},
        {"zero r", EncodeSequence(Cat(EncodeInteger(Bytes(32, 0)), EncodeInteger(s))), REFUSED},
        {"zero s padded", EncodeSequence(Cat(EncodeInteger(r), EncodeInteger(Bytes(32, 0), 5))), REFUSED},
        {"r = 1", EncodeSequence(Cat(EncodeInteger(one), EncodeInteger(s))), READ},
        {"s = n - 1", MakeDER(r, SubBE(n, one)), READ},
        {"s = n", MakeDER(r, n), REFUSED},
        {"r = n", MakeDER(n, s), REFUSED},
        {"r = n + 1", MakeDER(nPlus1, s), REFUSED},
        {"high s", MakeDER(r, sHigh), VALID},
        {"high s padded", EncodeSequence(Cat(EncodeInteger(r), EncodeInteger(sHigh, 2))), VALID},
        // Structure.
        {"bytes after the sequence", Cat(EncodeSequence(rs), Bytes{0x01, 0x02, 0x03}), VALID},
        {"a zero byte after the sequence", Cat(EncodeSequence(rs), Bytes{0x00}), VALID},
        {"a second signature after the sequence", Cat(EncodeSequence(rs), EncodeSequence(rs)), VALID},
        {"third element inside the sequence", EncodeSequence(Cat(rs, Bytes{0x05, 0x00})), REFUSED},
        {"s missing", EncodeSequence(EncodeInteger(r)), REFUSED},
        {"r and s swapped", EncodeSequence(Cat(EncodeInteger(s), EncodeInteger(r))), READ},
        {"outer tag 31", Cat(Bytes{0x31, (unsigned char)rs.size()}, rs), REFUSED},
        {"outer tag 10", Cat(Bytes{0x10, (unsigned char)rs.size()}, rs), REFUSED},
        {"integer tag 03", EncodeSequence(Cat(rBitString, EncodeInteger(s))), REFUSED},
        {"empty", Bytes(), REFUSED},
        {"tag only", Bytes{0x30}, REFUSED},
        {"empty sequence", Bytes{0x30, 0x00}, REFUSED},
        {"cut in s", Bytes(sig.begin(), sig.end() - 1), REFUSED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Left uninitialized, so they may be looked at just after a successful read.
        unsigned char vchR[32], vchS[32];
        const bool fRead = ReadTolerantDERSignature(c.sig.data(), c.sig.size(), vchR, vchS);
        EXPECT_EQ(fRead, c.answer != REFUSED);
        // READ cases are skipped here because several carry an r or s of their own choosing.
        if (fRead && c.answer == VALID) {
            EXPECT_EQ(Bytes(vchR, vchR + 32), r);
            // Accepts s or n - s, so the test does not settle whether the reader itself moves a
            // high s into the lower half.
            EXPECT_TRUE(Bytes(vchS, vchS + 32) == s || Bytes(vchS, vchS + 32) == sHigh);
        }
        // Runs for each answer, which ties the verifier to the reader: input the reader refuses
        // must not verify by another path.
        EXPECT_EQ(pubkey.Verify(hash, c.sig), c.answer == VALID);
    }
}

// Which public-key encodings verify is a chain rule too; hybrid keys follow what OpenSSL accepts.
TEST(KeyTest, PublicKeyEncodingsInVerification)
{
    for (int i = 0; i < 8; i++) {
        SCOPED_TRACE(i);
        CKey key = TestKey(40 + i, true);
        uint256 hash = TestHash(40 + i);
        Bytes sig;
        ASSERT_TRUE(key.Sign(hash, sig));
        CPubKey compressed = key.GetPubKey();
        // Decompress changes the object in place, so it is applied to a copy and the compressed
        // form stays available.
        CPubKey uncompressed = compressed;
        ASSERT_TRUE(uncompressed.Decompress());
        Bytes full(uncompressed.begin(), uncompressed.end());
        // Byte 64 is the last byte of y, after the header and 32 bytes of x, so its lowest bit is
        // the parity of y.
        const unsigned char chParity = full[64] & 1;
        Bytes hybridRight = full, hybridWrong = full, twin(compressed.begin(), compressed.end()), offCurve = full;
        // Header 06 goes with an even y and 07 with an odd one. The next line takes the opposite:
        // parity 0 gives 7 and parity 1 gives 6.
        hybridRight[0] = 6 + chParity;
        hybridWrong[0] = 7 - chParity;
        twin[0] ^= 1; // the point with the other y: a different key
        // Changes y by one while x stays, so the pair no longer satisfies the curve equation
        // though header and length remain right.
        offCurve[64] ^= 1;
        // All bits set is above the field prime, so x is not a field element although 02 with 33
        // bytes is a well-formed header.
        Bytes xAboveP = ParseHexForTest("02" + std::string(64, 'f'));
        struct Case {
            const char* name;
            Bytes vch;
            bool fValid;
        } cases[] = {
            {"compressed", Bytes(compressed.begin(), compressed.end()), true},
            {"uncompressed", full, true},
            {"hybrid with the parity of y", hybridRight, true},
            {"hybrid with the other parity", hybridWrong, false},
            {"compressed with the other parity", twin, false},
            {"uncompressed off the curve", offCurve, false},
            {"x not below p", xAboveP, false},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            CPubKey pubkey(c.vch);
            // Each encoding passes the check of header and length. The expected failures must
            // therefore come from decoding the point or from the signature check.
            ASSERT_TRUE(pubkey.IsValid());
            EXPECT_EQ(pubkey.Verify(hash, sig), c.fValid);
            CECKey reference;
            // The OpenSSL wrapper must give the same verdict. If it already refuses the key, the
            // && skips Verify and the encoding counts as not verifying.
            EXPECT_EQ(reference.SetPubKey(c.vch.data(), c.vch.size()) && reference.Verify(hash, sig), c.fValid);
        }
    }
}

// The OpenSSL reference can be selected for comparisons; it reads signatures more narrowly.
TEST(KeyTest, ReferenceVerifierSelection)
{
    CKey key = TestKey(9, true);
    uint256 hash = TestHash(9);
    Bytes sig, r, s;
    ASSERT_TRUE(key.Sign(hash, sig));
    ASSERT_TRUE(ParseStrictDER(sig, r, s));
    // One extra zero byte in front of r: the usual verifier reads over it, the OpenSSL reference
    // refuses it. That difference shows which of the two is in use.
    const Bytes padded = EncodeSequence(Cat(EncodeInteger(r, 1), EncodeInteger(s)));
    CPubKey pubkey = key.GetPubKey();
    EXPECT_TRUE(pubkey.Verify(hash, padded));
    // The call returns the selection it replaces. The checks up to the restoring call are EXPECTs,
    // so a failed one does not end the test with the reference verifier still selected for later
    // tests.
    const PubKeyVerifier previous = SelectPubKeyVerifier(PubKeyVerifier::OPENSSL_REFERENCE);
    EXPECT_EQ(previous, PubKeyVerifier::SECP256K1);
    EXPECT_TRUE(pubkey.Verify(hash, sig));
    EXPECT_FALSE(pubkey.Verify(hash, padded));
    EXPECT_EQ(SelectPubKeyVerifier(previous), PubKeyVerifier::OPENSSL_REFERENCE);
    EXPECT_TRUE(pubkey.Verify(hash, padded));
}

// A compact signature is one header byte, 32 bytes of r and 32 bytes of s. The header is 27 +
// recid, plus 4 for a compressed key, so recid 1 gives 28 or 32.
TEST(KeyTest, CompactSignaturesAndRecovery)
{
    for (int i = 0; i < 32; i++) {
        bool fCompressed = i % 2 == 1;
        CKey key = TestKey(i, fCompressed);
        CPubKey pubkey = key.GetPubKey();
        uint256 hash = TestHash(i);
        Bytes sig, sig2;
        ASSERT_TRUE(key.SignCompact(hash, sig));
        ASSERT_TRUE(key.SignCompact(hash, sig2));
        // Must be fatal, because the code below indexes up to byte 64.
        ASSERT_EQ(sig.size(), 65u);
        EXPECT_EQ(sig, sig2);
        int nHeader = sig[0];
        if (fCompressed) {
            EXPECT_GE(nHeader, 31);
            EXPECT_LE(nHeader, 34);
        } else {
            EXPECT_GE(nHeader, 27);
            EXPECT_LE(nHeader, 30);
        }
        // Low S here too.
        EXPECT_TRUE(eccrypto::CheckSignatureElement(&sig[33], 32, true));

        // The same r and s as the DER signature of the same key and hash.
        Bytes der, r, s;
        ASSERT_TRUE(key.Sign(hash, der));
        ASSERT_TRUE(ParseStrictDER(der, r, s));
        // Signing in both formats must arrive at the same nonce. Otherwise r would already differ
        // here.
        EXPECT_EQ(Bytes(sig.begin() + 1, sig.begin() + 33), r);
        EXPECT_EQ(Bytes(sig.begin() + 33, sig.end()), s);

        CPubKey recovered;
        ASSERT_TRUE(recovered.RecoverCompact(hash, sig));
        EXPECT_EQ(recovered, pubkey);
        EXPECT_EQ(recovered.GetID(), pubkey.GetID());

        // Strips the offset and the compression bit: header 32 gives 5, and 5 & 3 is 1.
        int recid = (nHeader - 27) & 3;
        // The compression bit alone picks the form of the recovered key.
        Bytes other = sig;
        // Adds 4 where the original did not and leaves it out where it did, with recid unchanged.
        other[0] = (unsigned char)(27 + recid + (fCompressed ? 0 : 4));
        CPubKey otherForm;
        ASSERT_TRUE(otherForm.RecoverCompact(hash, other));
        EXPECT_NE(otherForm.IsCompressed(), fCompressed);
        EXPECT_NE(otherForm.GetID(), pubkey.GetID());
        // Both keys are brought to the full form so that equality compares the points. One of the
        // two is already uncompressed, so Decompress must also succeed on such a key.
        ASSERT_TRUE(otherForm.Decompress());
        CPubKey decompressed = pubkey;
        ASSERT_TRUE(decompressed.Decompress());
        EXPECT_EQ(otherForm, decompressed);

        // Bits above the compression bit are ignored: +8 names the same recid and form.
        Bytes shifted = sig;
        shifted[0] = (unsigned char)(sig[0] + 8);
        CPubKey same;
        ASSERT_TRUE(same.RecoverCompact(hash, shifted));
        EXPECT_EQ(same, pubkey);

        // The other parity names another point; recid 3 is refused.
        Bytes flipped = sig;
        // Flipping the low bit of recid selects the other y for the same x and leaves the
        // compression bit alone.
        flipped[0] = (unsigned char)(27 + (recid ^ 1) + (fCompressed ? 4 : 0));
        CPubKey wrong;
        // Either outcome is allowed, failure or some other key. What must not happen is that the
        // signer's key comes back.
        if (wrong.RecoverCompact(hash, flipped)) {
            EXPECT_NE(wrong, pubkey);
        }
        Bytes three = sig;
        three[0] = (unsigned char)(27 + 3 + (fCompressed ? 4 : 0));
        CPubKey none;
        EXPECT_FALSE(none.RecoverCompact(hash, three));

        // Another hash recovers another key.
        CPubKey elsewhere;
        if (elsewhere.RecoverCompact(TestHash(i + 1000), sig)) {
            EXPECT_NE(elsewhere, pubkey);
        }

        // Only exactly 65 bytes.
        CPubKey p;
        EXPECT_FALSE(p.RecoverCompact(hash, Bytes(sig.begin(), sig.end() - 1)));
        Bytes longer = sig;
        longer.push_back(0);
        EXPECT_FALSE(p.RecoverCompact(hash, longer));
    }

    // Header bytes as whole values: 27 uncompressed, 31 compressed, 35 = recid 0 uncompressed;
    // every byte whose (byte - 27) & 3 is 3 fails.
    CKey key = TestKey(100, true);
    uint256 hash = TestHash(100);
    Bytes sig;
    ASSERT_TRUE(key.SignCompact(hash, sig));
    int recid = (sig[0] - 27) & 3;
    // Covers bytes below 27 as well, where the difference is negative: byte 0 gives -27, whose low
    // three bits are 5, so it reads as recid 1 with the compression bit set.
    for (int h = 0; h < 256; h++) {
        Bytes s = sig;
        s[0] = (unsigned char)h;
        CPubKey p;
        bool ok = p.RecoverCompact(hash, s);
        int rec = (h - 27) & 3;
        if (rec == 3) {
            EXPECT_FALSE(ok) << h;
            continue;
        }
        // For the remaining recid values the result depends on the signature, so nothing is
        // claimed about them.
        if (rec != recid) continue;
        ASSERT_TRUE(ok) << h;
        EXPECT_EQ(p.IsCompressed(), ((h - 27) & 4) != 0) << h;
        CPubKey expect = key.GetPubKey();
        // The expected key has to take the form the header asks for, since comparing keys compares
        // their encodings.
        if (!p.IsCompressed()) {
            ASSERT_TRUE(expect.Decompress());
        }
        EXPECT_EQ(p, expect) << h;
    }
}

// r = G.x and s = e is the signature of the zero key with nonce 1: s G - e G vanishes, and
// recovery must say no key rather than report success with an invalid one.
TEST(KeyTest, RecoveryOfTheZeroKeyFails)
{
    uint256 hash = TestHash(200);
    Bytes e(hash.begin(), hash.end());
    // s is set to e below, so e has to be under n. Otherwise the range check on s would refuse the
    // signature and the vanishing sum would not be reached.
    ASSERT_FALSE(GreaterOrEqualBE(e, ParseHexForTest(HEX_N)));
    Bytes sig{27}; // recid 0: G.y is even
    Bytes gx = ParseHexForTest("79be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798");
    sig.insert(sig.end(), gx.begin(), gx.end());
    sig.insert(sig.end(), e.begin(), e.end());
    CPubKey p;
    EXPECT_FALSE(p.RecoverCompact(hash, sig));
    // The other parity names -G: a real key.
    sig[0] = 28;
    // With R = -G the sum is -2e G. It does not vanish, because n is an odd prime and e is neither
    // zero nor a multiple of n.
    EXPECT_TRUE(p.RecoverCompact(hash, sig));
    EXPECT_TRUE(p.IsFullyValid());
}

// Headers 2 and 3 go with 33 bytes and 4, 6 and 7 with 65. Any other pairing in the table must
// give an invalid key.
TEST(KeyTest, PublicKeyHeadersAndLengths)
{
    struct Case {
        int nHeader;
        size_t nLen;
        bool fValid;
    } cases[] = {
        {2, 33, true}, {3, 33, true}, {4, 65, true}, {6, 65, true}, {7, 65, true},
        {2, 65, false}, {3, 32, false}, {4, 33, false}, {6, 33, false}, {7, 64, false}, {4, 66, false},
        {0, 33, false}, {1, 33, false}, {5, 33, false}, {5, 65, false}, {8, 65, false}, {0xFF, 65, false},
    };
    for (const Case& c : cases) {
        // The filler need not be a curve point, since IsValid does not look at the coordinates.
        Bytes b(c.nLen, 0x11);
        b[0] = (unsigned char)c.nHeader;
        CPubKey pubkey(b);
        EXPECT_EQ(pubkey.IsValid(), c.fValid) << c.nHeader << "/" << c.nLen;
        // An invalid key reports size 0, whatever number of bytes it was built from. The hash of
        // no bytes and the equality of two invalid keys, tested further down, follow from that.
        EXPECT_EQ(pubkey.size(), c.fValid ? c.nLen : 0u);
        EXPECT_EQ(pubkey.IsCompressed(), c.fValid && c.nLen == 33);
    }
    EXPECT_FALSE(CPubKey(Bytes()).IsValid());
    EXPECT_FALSE(CPubKey().IsValid());

    // An invalid key hashes no bytes; two invalid keys are equal.
    Bytes b5(33, 0x11);
    b5[0] = 5;
    CPubKey invalid(b5);
    Bytes none;
    EXPECT_EQ(invalid.GetID(), CKeyID(Hash160(none.begin(), none.end())));
    EXPECT_EQ(invalid, CPubKey());

    // Ids and hashes cover exactly the encoded bytes.
    CPubKey pubkey = TestKey(5, true).GetPubKey();
    EXPECT_EQ(pubkey.GetID(), CKeyID(Hash160(pubkey.begin(), pubkey.end())));
    EXPECT_EQ(pubkey.GetHash(), Hash(pubkey.begin(), pubkey.end()));
    EXPECT_TRUE(pubkey.IsFullyValid());

    // Hybrid encodings (06/07) of a real point are full keys; the wrong parity is not a point.
    CPubKey full = pubkey;
    ASSERT_TRUE(full.Decompress());
    Bytes hybrid(full.begin(), full.end());
    hybrid[0] = (unsigned char)(6 + (hybrid[64] & 1));
    EXPECT_TRUE(CPubKey(hybrid).IsFullyValid());
    // Turns 06 into 07 or back. Header and length stay acceptable, so IsValid holds while the full
    // check must fail.
    hybrid[0] ^= 1;
    EXPECT_TRUE(CPubKey(hybrid).IsValid());
    EXPECT_FALSE(CPubKey(hybrid).IsFullyValid());
}

TEST(KeyTest, PublicKeySerialization)
{
    CPubKey compressed = TestKey(9, true).GetPubKey();
    CPubKey uncompressed = TestKey(9, false).GetPubKey();
    for (const CPubKey& pubkey : {compressed, uncompressed, CPubKey()}) {
        CDataStream ss(SERTYPE_DISK, 1010000);
        ss << pubkey;
        // The stream form is a compact size and the key bytes. Sizes 0, 33 and 65 are all below
        // 253, so the prefix takes one byte, and an invalid key is a single zero byte.
        EXPECT_EQ(ss.size(), pubkey.size() + 1);
        EXPECT_EQ((unsigned char)ss[0], pubkey.size());
        // Starts as a valid key, so a read that leaves old contents in place would show up when
        // the invalid key is read back.
        CPubKey back = compressed;
        ss >> back;
        EXPECT_EQ(back, pubkey);
        EXPECT_EQ(back.IsValid(), pubkey.IsValid());
    }

    // A length prefix of 70 consumes 70 bytes and gives an invalid key; the next field still reads.
    {
        CDataStream ss(SERTYPE_DISK, 1010000);
        Bytes junk(70, 0x02);
        // A byte vector is written as compact size and bytes, the same form a key has, which lets
        // the test put a key of any length into the stream.
        ss << junk;
        ss << (unsigned int)0xDEADBEEF;
        CPubKey back = compressed;
        ss >> back;
        EXPECT_FALSE(back.IsValid());
        unsigned int nAfter = 0;
        ss >> nAfter;
        // Reading this value intact shows that all 70 bytes were consumed. A reader that stopped
        // early would misalign every field after a bad key.
        EXPECT_EQ(nAfter, 0xDEADBEEFu);
        EXPECT_TRUE(ss.empty());
    }

    // A length that does not match the header gives an invalid key, not one with stale bytes.
    {
        Bytes wrongLen(compressed.begin(), compressed.end());
        wrongLen[0] = 4; // announces 65 bytes, carries 33
        CDataStream ss(SERTYPE_DISK, 1010000);
        ss << wrongLen;
        // The old value is a 65-byte key with header 04. If the 33 new bytes were laid over it,
        // header and leftover tail would together look like a valid key.
        CPubKey back = uncompressed;
        ss >> back;
        EXPECT_FALSE(back.IsValid());
        EXPECT_TRUE(ss.empty());
    }
    {
        CDataStream ss(SERTYPE_DISK, 1010000);
        ss << Bytes();
        CPubKey back = compressed;
        ss >> back;
        EXPECT_FALSE(back.IsValid());
    }
}

// Key and public key match in point and form. Load sets the form from the public key it is given,
// while VerifyPubKey compares with the form the key already has.
TEST(KeyTest, VerifyPubKeyAndLoad)
{
    for (bool fCompressed : {false, true}) {
        CKey key = TestKey(11, fCompressed);
        CPubKey pubkey = key.GetPubKey();
        EXPECT_EQ(pubkey.IsCompressed(), fCompressed);
        EXPECT_TRUE(key.VerifyPubKey(pubkey));

        // The same point in the other form does not belong to this key.
        CPubKey otherForm = TestKey(11, !fCompressed).GetPubKey();
        EXPECT_FALSE(key.VerifyPubKey(otherForm));
        EXPECT_FALSE(key.VerifyPubKey(TestKey(12, fCompressed).GetPubKey()));

        CPrivKey privkey = key.GetPrivKey();
        // The uncompressed export is 65 bytes longer: 32 more for the generator, 32 more for the
        // public key, and one more for the outer length, which no longer fits one byte.
        EXPECT_EQ(privkey.size(), fCompressed ? 214u : 279u);

        // The compression flag of a loaded key follows the stored public key.
        CKey loaded;
        ASSERT_TRUE(loaded.Load(privkey, pubkey, false));
        EXPECT_TRUE(loaded.IsValid());
        EXPECT_EQ(loaded.IsCompressed(), fCompressed);
        EXPECT_EQ(loaded.GetPubKey(), pubkey);

        CKey crossLoaded;
        // The stored key describes the same point in the other form. It passes the check because
        // the loaded key takes over that form before the two are compared.
        EXPECT_TRUE(crossLoaded.Load(privkey, otherForm, false));
        EXPECT_EQ(crossLoaded.IsCompressed(), !fCompressed);

        CKey wrong;
        EXPECT_FALSE(wrong.Load(privkey, TestKey(12, fCompressed).GetPubKey(), false));
        CKey skipped;
        // With the last argument true the public key is not compared, so even one from another
        // secret is accepted. The caller then answers for the match.
        EXPECT_TRUE(skipped.Load(privkey, TestKey(12, fCompressed).GetPubKey(), true));

        CKey broken;
        // Ten bytes end inside the secret. Skipping the comparison does not skip parsing, so this
        // must fail and leave the key invalid.
        EXPECT_FALSE(broken.Load(CPrivKey(privkey.begin(), privkey.begin() + 10), pubkey, true));
        EXPECT_FALSE(broken.IsValid());
    }
}

TEST(KeyTest, PrivateKeyExportLayoutAndImport)
{
    const Bytes p = ParseHexForTest("fffffffffffffffffffffffffffffffffffffffffffffffffffffffefffffc2f");
    const Bytes n = ParseHexForTest(HEX_N);
    const Bytes gx = ParseHexForTest("79be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798");
    const Bytes gy = ParseHexForTest("483ada7726a3c4655da4fbfc0e1108a8fd17b448a68554199c47d08ffb10d4b8");
    auto cat = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const Bytes& b : parts)
            out.insert(out.end(), b.begin(), b.end());
        return out;
    };

    for (bool fCompressed : {true, false}) {
        for (int i = 0; i < 4; i++) {
            CKey key = TestKey(20 + i, fCompressed);
            CPubKey pubkey = key.GetPubKey();
            Bytes secret(key.begin(), key.end());
            Bytes pub(pubkey.begin(), pubkey.end());
            Bytes expected;
            // The expected export is assembled from fixed header bytes around secret, p,
            // generator, n and public key. The two forms differ in the lengths, in whether gy
            // follows gx, and in the size of the public key.
            if (fCompressed)
                expected = cat({ParseHexForTest("3081d30201010420"), secret,
                                ParseHexForTest("a0818530818202010130" "2c06072a8648ce3d0101022100"), p,
                                ParseHexForTest("300604010004010704210" "2"), gx, ParseHexForTest("022100"), n,
                                ParseHexForTest("020101a124032200"), pub});
            else
                expected = cat({ParseHexForTest("308201130201010420"), secret,
                                ParseHexForTest("a081a53081a202010130" "2c06072a8648ce3d0101022100"), p,
                                ParseHexForTest("300604010004010704410" "4"), gx, gy, ParseHexForTest("022100"), n,
                                ParseHexForTest("020101a144034200"), pub});
            CPrivKey privkey = key.GetPrivKey();
            EXPECT_EQ(Bytes(privkey.begin(), privkey.end()), expected);
            ASSERT_EQ(privkey.size(), fCompressed ? 214u : 279u);

            // The flag comes from the caller and not from the encoding: either export can be read
            // back as a compressed or an uncompressed key with the same secret.
            for (bool fFlag : {true, false}) {
                CKey back;
                ASSERT_TRUE(back.SetPrivKey(privkey, fFlag));
                EXPECT_TRUE(back.IsValid());
                EXPECT_EQ(back.IsCompressed(), fFlag);
                EXPECT_EQ(Bytes(back.begin(), back.end()), secret);
            }
        }
    }

    // The reader finds the secret after the outer header and refuses what cannot be a secret.
    CKey key = TestKey(30, true);
    CPrivKey good = key.GetPrivKey();
    // Keeps the first 6 bytes, replaces the 34-byte secret field (tag, length, 32 bytes) and keeps
    // the rest. The outer length is not adjusted. With a 33-byte secret the input grows to 215
    // bytes, so the announced 211 still lie inside it.
    auto withSecret = [&](const Bytes& secretField) {
        Bytes b(good.begin(), good.begin() + 6); // 30 81 D3 02 01 01
        b.insert(b.end(), secretField.begin(), secretField.end());
        b.insert(b.end(), good.begin() + 6 + 34, good.end());
        return CPrivKey(b.begin(), b.end());
    };
    // In the last case the outer length says 255 while 211 bytes follow. The case with n - 1
    // succeeds although the public key at the end still belongs to another secret, so the import
    // does not compare the two.
    struct Case {
        const char* name;
        CPrivKey priv;
        bool fOk;
    } cases[] = {
        {"as exported", good, true},
        {"empty", CPrivKey(), false},
        {"outer header only", CPrivKey(good.begin(), good.begin() + 3), false},
        {"cut inside the secret", CPrivKey(good.begin(), good.begin() + 20), false},
        {"wrong outer tag", [&] { CPrivKey b = good; b[0] = 0x31; return b; }(), false},
        {"wrong version", [&] { CPrivKey b = good; b[5] = 0x02; return b; }(), false},
        {"secret of 33 bytes", withSecret(cat({ParseHexForTest("0421"), Bytes(33, 1)})), false},
        {"secret equal to n", withSecret(cat({ParseHexForTest("0420"), n})), false},
        {"secret of zero", withSecret(cat({ParseHexForTest("0420"), Bytes(32, 0)})), false},
        {"secret n - 1", withSecret(cat({ParseHexForTest("0420"), ParseHexForTest(HEX_N_MINUS_1)})), true},
        {"outer length past the end", [&] { CPrivKey b = good; b[2] = 0xFF; return b; }(), false},
    };
    for (const Case& c : cases) {
        CKey k;
        EXPECT_EQ(k.SetPrivKey(c.priv, true), c.fOk) << c.name;
        // A failed import must also leave the key invalid, not just return false.
        EXPECT_EQ(k.IsValid(), c.fOk) << c.name;
    }

    // The two-byte long form of the uncompressed export reads too.
    CKey un = TestKey(31, false);
    CKey back;
    ASSERT_TRUE(back.SetPrivKey(un.GetPrivKey(), false));
    EXPECT_EQ(Bytes(back.begin(), back.end()), Bytes(un.begin(), un.end()));
}

TEST(KeyTest, MakeNewKeyAndSecretAsNumber)
{
    for (bool fCompressed : {false, true}) {
        CKey a, b;
        a.MakeNewKey(fCompressed);
        b.MakeNewKey(fCompressed);
        EXPECT_TRUE(a.IsValid());
        EXPECT_EQ(a.IsCompressed(), fCompressed);
        // Two fresh keys coincide with negligible probability, so equal bytes would point to a
        // generator that repeats itself.
        EXPECT_NE(Bytes(a.begin(), a.end()), Bytes(b.begin(), b.end()));
        EXPECT_TRUE(a.VerifyPubKey(a.GetPubKey()));

        // The number must hold the secret in the same byte order as the key, with no reversal.
        uint256 n = a.GetPrivKey_256();
        EXPECT_EQ(Bytes(n.begin(), n.end()), Bytes(a.begin(), a.end()));
    }

    // Copies carry flags and secret.
    CKey a = TestKey(40, true);
    CKey copy(a);
    CKey assigned;
    assigned = a;
    // Copy construction and assignment are checked by the same steps, since each has to carry the
    // secret together with both flags.
    for (const CKey* k : {&copy, &assigned}) {
        EXPECT_TRUE(k->IsValid());
        EXPECT_TRUE(k->IsCompressed());
        EXPECT_EQ(k->GetPubKey(), a.GetPubKey());
    }

    // Secret 1 has the generator as its public key.
    Bytes one = ParseHexForTest(PadHex64("1"));
    CKey k1;
    k1.SetFromBytes(one.begin(), one.end(), true);
    CPubKey g = k1.GetPubKey();
    EXPECT_EQ(Bytes(g.begin(), g.end()),
              ParseHexForTest("0279be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798"));
}

TEST(KeyTest, SignedMessages)
{
    // The message hash: double SHA-256 of the prefix and the message, each as a compact size and its bytes.
    const std::string strMagic = "TLX Signed Message:\n";
    const std::string messages[] = {"", "hello", std::string(300, 'x'), "line one\r\nline two"};
    for (const std::string& strMessage : messages) {
        CHashWriter ss(SERTYPE_HASH, 0);
        ss << strMagic;
        ss << strMessage;
        uint256 hash = ss.GetHash();

        Bytes raw;
        // The prefix has 20 bytes, below 253, so its compact size is a single byte.
        raw.push_back((unsigned char)strMagic.size());
        raw.insert(raw.end(), strMagic.begin(), strMagic.end());
        if (strMessage.size() < 253)
            raw.push_back((unsigned char)strMessage.size());
        else {
            // From 253 up to 65535 the compact size is FD and two bytes, low byte first: 300 is
            // 0x012C and becomes FD 2C 01.
            raw.push_back(0xFD);
            raw.push_back((unsigned char)(strMessage.size() & 0xFF));
            raw.push_back((unsigned char)(strMessage.size() >> 8));
        }
        raw.insert(raw.end(), strMessage.begin(), strMessage.end());
        EXPECT_EQ(hash, Hash(raw.begin(), raw.end()));

        for (bool fCompressed : {false, true}) {
            CKey key = TestKey(50, fCompressed);
            Bytes sig;
            ASSERT_TRUE(key.SignCompact(hash, sig));
            CPubKey recovered;
            ASSERT_TRUE(recovered.RecoverCompact(hash, sig));
            EXPECT_EQ(recovered.GetID(), key.GetPubKey().GetID());
            // The same signature over another message names another key.
            CHashWriter other(SERTYPE_HASH, 0);
            other << strMagic;
            other << (strMessage + ".");
            CPubKey otherKey;
            // Recovery may also fail for this hash, which is as good an outcome as finding a
            // different key.
            if (otherKey.RecoverCompact(other.GetHash(), sig)) {
                EXPECT_NE(otherKey.GetID(), key.GetPubKey().GetID());
            }
        }
    }
}

// Signing shares one read-only context and each verification makes its own OpenSSL key, so
// script-check threads may do both at once.
TEST(KeyTest, SignAndVerifyOnSeveralThreads)
{
    std::vector<std::thread> threads;
    std::atomic<int> nFailures{0};
    for (int t = 0; t < 4; t++) {
        // t is captured by value because the loop goes on changing it. The counter is captured by
        // reference and has to outlive the threads, which joining them below ensures.
        threads.emplace_back([t, &nFailures] {
            for (int i = 0; i < 25; i++) {
                // i stays below 25, so the index ranges 0-24, 100-124 and so on do not overlap,
                // and each thread works with its own keys.
                CKey key = TestKey(t * 100 + i, (i & 1) != 0);
                uint256 hash = TestHash(i);
                Bytes sig, compact;
                CPubKey recovered;
                // The order of the || chain matters: each step runs if the one before it
                // succeeded, so Verify sees a finished signature and the comparison sees a
                // recovered key.
                if (!key.Sign(hash, sig) || !key.GetPubKey().Verify(hash, sig) || !key.SignCompact(hash, compact) ||
                    !recovered.RecoverCompact(hash, compact) || recovered != key.GetPubKey())
                    nFailures++;
            }
        });
    }
    for (std::thread& th : threads)
        th.join();
    // Read after all threads are joined, so no increment can still be pending.
    EXPECT_EQ(nFailures.load(), 0);
}

TEST(KeyTest, InitSanityCheck)
{
    EXPECT_TRUE(CECKey::SanityCheck());
    EXPECT_TRUE(ECC_InitSanityCheck());
}

// Published RFC 6979 answers: our signer must use exactly the RFC's nonce, so r is reproduced
// exactly and s is the published s or n - s, whichever is in the lower half.
TEST(KeyTest, RFC6979Vectors)
{
    const Bytes n = ParseHexForTest(HEX_N);
    auto entries = ParseTestVectorEntries(ReadTestVectorFile("rfc6979-secp256k1.txt"));
    std::map<std::string, size_t> mapSourceCount;
    size_t nChecked = 0, nWithK = 0, nHighS = 0, nReduced = 0;
    // Not const, because operator[] on a map inserts missing fields. Fields that may be absent are
    // therefore tested with count before they are read.
    for (auto& e : entries) {
        SCOPED_TRACE(e["source"] + " " + e["id"]);
        mapSourceCount[e["source"]]++;
        Bytes d = ParseHexForTest(PadHex64(e["d"]));
        CKey key;
        key.SetFromBytes(d.begin(), d.end(), true);
        ASSERT_TRUE(key.IsValid());

        Bytes digest(32);
        if (e.count("digest"))
            digest = ParseHexForTest(e["digest"]);
        else {
            const std::string& msg = e["msg"];
            // A single SHA-256, as the vectors use for a message, unlike Hash, which applies it
            // twice.
            CSHA256().Write((const unsigned char*)msg.data(), msg.size()).Finalize(digest.data());
        }

        // The generator is keyed with the hash as it is, not reduced modulo n. For a digest of n or
        // more the RFC's nonce is therefore that of digest - n, which ECDSA signs as the same number.
        bool fReduce = GreaterOrEqualBE(digest, n);
        // One subtraction is enough, since n is above 2^255 and twice n exceeds any 32-byte
        // number.
        Bytes toSign = fReduce ? SubBE(digest, n) : digest;
        nReduced += fReduce;

        Bytes sig, r, s;
        ASSERT_TRUE(key.Sign(HashFromBytes(toSign), sig));
        ASSERT_TRUE(ParseStrictDER(sig, r, s));
        // Checks against the digest as published, even if the reduced one was signed. Verification
        // works modulo n, so both stand for the same number.
        EXPECT_TRUE(key.GetPubKey().Verify(HashFromBytes(digest), sig));

        if (e.count("k")) {
            // r is the x coordinate of k G, reduced modulo n.
            Bytes k = ParseHexForTest(PadHex64(e["k"]));
            CKey kKey;
            kKey.SetFromBytes(k.begin(), k.end(), true);
            ASSERT_TRUE(kKey.IsValid());
            CPubKey kG = kKey.GetPubKey();
            // Skips the header byte of the compressed key, leaving the 32 bytes of x.
            Bytes x(kG.begin() + 1, kG.end());
            // x is below the field prime, which is less than 2n, so subtracting n once brings it
            // into range.
            if (GreaterOrEqualBE(x, n)) x = SubBE(x, n);
            EXPECT_EQ(r, x);
            nWithK++;
        }
        if (e.count("r")) {
            Bytes rPub = ParseHexForTest(PadHex64(e["r"]));
            Bytes sPub = ParseHexForTest(PadHex64(e["s"]));
            EXPECT_EQ(r, rPub);
            // A published s may lie in the upper half. The signer returns the lower one, so such
            // an entry is compared with n - s.
            if (e["low_s"] == "yes")
                EXPECT_EQ(s, sPub);
            else {
                ASSERT_EQ(e["low_s"], "no");
                EXPECT_EQ(s, SubBE(n, sPub));
                nHighS++;
            }
        }

        // Compact signing uses the same nonce.
        Bytes compact;
        ASSERT_TRUE(key.SignCompact(HashFromBytes(toSign), compact));
        EXPECT_EQ(Bytes(compact.begin() + 1, compact.begin() + 33), r);
        EXPECT_EQ(Bytes(compact.begin() + 33, compact.end()), s);
        nChecked++;
    }
    EXPECT_EQ(nChecked, entries.size());
    // The counts from here on guard against a vector file that is empty or lacks a kind of entry.
    // The loop would then pass without having entered the branches for k, high s or reduced
    // digests.
    EXPECT_EQ(mapSourceCount["noble"], 2019u);
    EXPECT_GT(mapSourceCount["phpecc"], 0u);
    EXPECT_GT(mapSourceCount["python-ecdsa"], 0u);
    EXPECT_GT(nWithK, 0u);
    EXPECT_GT(nHighS, 0u);
    EXPECT_GT(nReduced, 0u);
}

// Signing the unreduced hash, as the system does, still gives a valid signature of that hash.
TEST(KeyTest, HashAtOrAboveOrderIsSignedUnreduced)
{
    const Bytes n = ParseHexForTest(HEX_N);
    // The largest 32-byte number, which is above n, so its reduced form has different bytes but
    // the same value modulo n.
    Bytes big(32, 0xFF);
    Bytes reduced = SubBE(big, n);
    CKey key = TestKey(60, true);
    Bytes sigBig, sigReduced;
    ASSERT_TRUE(key.Sign(HashFromBytes(big), sigBig));
    ASSERT_TRUE(key.Sign(HashFromBytes(reduced), sigReduced));
    EXPECT_NE(sigBig, sigReduced); // different nonces
    EXPECT_TRUE(key.GetPubKey().Verify(HashFromBytes(big), sigBig));
    EXPECT_TRUE(key.GetPubKey().Verify(HashFromBytes(big), sigReduced));
    // The nonce depends on the bytes of the hash, but the equation being checked sees it modulo n.
    // Each signature therefore fits both forms of the hash.
    EXPECT_TRUE(key.GetPubKey().Verify(HashFromBytes(reduced), sigBig));
}

TEST(KeyTest, RecoveryRefusesOutOfRangeSignatureValues)
{
    CKey key = TestKey(300, true);
    uint256 hash = TestHash(300);
    Bytes sig;
    ASSERT_TRUE(key.SignCompact(hash, sig));
    const Bytes n = ParseHexForTest(HEX_N);
    Bytes nPlus1 = n;
    nPlus1[31] += 1; // n ends in 0x41
    const Bytes zero(32, 0);
    Bytes one(32, 0);
    one[31] = 1;
    // Part 0 overwrites r at offset 1 and part 1 overwrites s at offset 33. The other value stays
    // as signed, so a refusal comes from the one replaced.
    for (int nPart = 0; nPart < 2; nPart++) {
        // Zero lies just below the valid range, n and n + 1 just above it, and all bits set at the
        // far end.
        for (const Bytes& value : {zero, n, nPlus1, Bytes(32, 0xff)}) {
            Bytes s = sig;
            std::copy(value.begin(), value.end(), s.begin() + 1 + 32 * nPart);
            CPubKey p;
            EXPECT_FALSE(p.RecoverCompact(hash, s)) << (nPart ? "s = " : "r = ") << HexStr(value);
        }
    }
    // s = 1 is in range: recovery may answer, and whatever it names does not verify the hash.
    Bytes sOne = sig;
    std::copy(one.begin(), one.end(), sOne.begin() + 33);
    CPubKey p;
    if (p.RecoverCompact(hash, sOne)) {
        EXPECT_NE(p, key.GetPubKey());
    }
}
