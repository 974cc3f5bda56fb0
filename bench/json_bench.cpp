// Writing and reading a block-sized JSON document (a block object with 2,000 transaction
// objects, about 1 MB), and reading a request of one 30 MiB text, with our JSON layer and, on the
// very same documents, with RapidJSON.

#include "json/json_spirit_reader.h"
#include "json/json_spirit_value.h"
#include "json/json_spirit_writer.h"
#include "rpcprotocol.h"

#include <benchmark/benchmark.h>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdint>
#include <cstdio>
#include <string>

using namespace json_spirit;

namespace {

// Returns two hex digits per byte asked for, produced by a linear congruential generator. The text
// depends on the seed alone, so the documents are the same in each run and their timings can be
// compared.
std::string FakeHex(uint32_t nSeed, size_t nBytes)
{
    static const char HEX[] = "0123456789abcdef";
    std::string str;
    // Unsigned arithmetic wraps modulo 2^32, which is well defined. Seed 0 starts at x = 1, and
    // the first step gives 1103527590.
    uint32_t x = nSeed * 2654435761u + 1;
    for (size_t i = 0; i < nBytes * 2; i++) {
        x = x * 1103515245u + 12345u;
        // The digit comes from bits 16 to 19 because the low bits of such a generator repeat after
        // a few steps; the lowest one merely alternates. For seed 0 the first value shifted right
        // by 16 is 16838, whose low four bits are 6, so the text starts with '6'.
        str.push_back(HEX[(x >> 16) & 0xf]);
    }
    return str;
}

// Has the shape of a pay-to-pubkey-hash output as RPC shows it. The asm and hex members carry the
// same 20-byte hash, so the hex text is 25 bytes, or 50 digits: 3 before the hash and 2 after it.
Object ScriptObject(uint32_t nSeed)
{
    const std::string strHash = FakeHex(nSeed, 20);
    Object script;
    script.push_back(Pair("asm", "OP_DUP OP_HASH160 " + strHash + " OP_EQUALVERIFY OP_CHECKSIG"));
    script.push_back(Pair("hex", "76a914" + strHash + "88ac"));
    script.push_back(Pair("reqSigs", 1));
    script.push_back(Pair("type", "pubkeyhash"));
    Array addresses;
    // 16 bytes give 32 digits, so the address text is 33 characters with its leading D.
    addresses.push_back(Value("D" + FakeHex(nSeed + 7, 16).substr(0, 33)));
    script.push_back(Pair("addresses", addresses));
    return script;
}

// One transaction with a single input and a single output, nested like a decoded one. The offsets
// of one and two million keep the seeds of the input's texts away from the small seeds used for
// the other texts.
Object TxObject(uint32_t n)
{
    Object tx;
    tx.push_back(Pair("txid", FakeHex(n, 32)));
    tx.push_back(Pair("version", 1));
    tx.push_back(Pair("locktime", 0));
    Array vin;
    Object in;
    in.push_back(Pair("txid", FakeHex(n + 1000000, 32)));
    in.push_back(Pair("vout", int(n % 3)));
    Object sig;
    const std::string strSig = FakeHex(n + 2000000, 4);
    sig.push_back(Pair("asm", strSig));
    sig.push_back(Pair("hex", "04" + strSig));
    in.push_back(Pair("scriptSig", sig));
    in.push_back(Pair("sequence", uint32_t(4294967295u)));
    vin.push_back(in);
    tx.push_back(Pair("vin", vin));
    Array vout;
    for (int i = 0; i < 1; i++) {
        Object out;
        // The amount is a whole number of hundred-millionths turned into a real, so the writers
        // have fractions to format: n = 1 gives 0.12345677 and n = 1999 gives 246.79008323. The
        // product needs 64 bits, since it passes the signed 32-bit range from n = 174 on.
        out.push_back(Pair("value", (int64_t(n) * 12345677 + i * 99) / 100000000.0));
        out.push_back(Pair("n", i));
        out.push_back(Pair("scriptPubKey", ScriptObject(n * 2 + i)));
        vout.push_back(out);
    }
    tx.push_back(Pair("vout", vout));
    return tx;
}

// The scalar members are plausible constants; "size" in particular is not computed from the
// document. Almost all of the text comes from the 2,000 transactions.
Value BlockDocument()
{
    Object block;
    block.push_back(Pair("hash", FakeHex(42, 32)));
    block.push_back(Pair("confirmations", 1));
    block.push_back(Pair("size", 999000));
    block.push_back(Pair("height", 123456));
    block.push_back(Pair("version", 3));
    block.push_back(Pair("merkleroot", FakeHex(43, 32)));
    Array txs;
    for (uint32_t n = 0; n < 2000; n++)
        txs.push_back(TxObject(n));
    block.push_back(Pair("tx", txs));
    block.push_back(Pair("time", 1700000000));
    // Above 2147483647, so this number does not fit a signed 32-bit integer, unlike the time
    // before it.
    block.push_back(Pair("nonce", uint32_t(3000000000u)));
    block.push_back(Pair("bits", "1e0ffff0"));
    block.push_back(Pair("difficulty", 0.00024414));
    block.push_back(Pair("chainwork", FakeHex(44, 32)));
    block.push_back(Pair("previousblockhash", FakeHex(45, 32)));
    return Value(block);
}

/** The same document as a RapidJSON tree, member for member. */
void ToRapid(const Value& value, rapidjson::Value& out, rapidjson::Document::AllocatorType& alloc)
{
    switch (value.type()) {
    case obj_type:
        out.SetObject();
        for (const Pair& pair : value.get_obj()) {
            // Passing the allocator makes RapidJSON copy the characters, so the new tree does not
            // point into the source value. The explicit length also keeps a name with an embedded
            // zero byte whole.
            rapidjson::Value name(pair.name_.data(), rapidjson::SizeType(pair.name_.size()), alloc);
            rapidjson::Value member;
            ToRapid(pair.value_, member, alloc);
            // AddMember takes over the contents of name and member and leaves both null, which is
            // why they are declared afresh in each round. PushBack below does the same with v.
            out.AddMember(name, member, alloc);
        }
        break;
    case array_type:
        out.SetArray();
        for (const Value& elem : value.get_array()) {
            rapidjson::Value v;
            ToRapid(elem, v, alloc);
            out.PushBack(v, alloc);
        }
        break;
    case str_type: out.SetString(value.get_str().data(), rapidjson::SizeType(value.get_str().size()), alloc); break;
    case bool_type: out.SetBool(value.get_bool()); break;
    case int_type: out.SetInt64(value.get_int64()); break;
    case real_type: out.SetDouble(value.get_real()); break;
    case null_type: out.SetNull(); break;
    }
}

// Built on the first call and kept until the process ends, so the reference stays valid. Callers
// fetch it before their timed loop, which keeps the construction out of the figures.
const Value& Document()
{
    static const Value doc = BlockDocument();
    return doc;
}

// The text comes from our writer, and both readers parse this one string, so neither gets an
// easier input.
const std::string& DocumentText()
{
    static const std::string str = write_string(Document());
    return str;
}

void BM_JsonWriteBlock(benchmark::State& state)
{
    const Value& doc = Document();
    size_t nBytes = 0;
    for (auto _ : state) {
        std::string str = write_string(doc);
        nBytes = str.size();
        benchmark::DoNotOptimize(str);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(nBytes));
    state.counters["doc_bytes"] = double(nBytes);
}
BENCHMARK(BM_JsonWriteBlock)->Unit(benchmark::kMillisecond);

void BM_RapidJsonWriteBlock(benchmark::State& state)
{
    rapidjson::Document doc;
    // The document is its own root value, and its allocator owns the nodes and strings, so the
    // tree lives exactly as long as doc.
    ToRapid(Document(), doc, doc.GetAllocator());
    size_t nBytes = 0;
    for (auto _ : state) {
        // A fresh buffer in each iteration makes its growth part of the cost, as it is for the
        // string that write_string returns.
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        doc.Accept(writer);
        nBytes = buffer.GetSize();
        benchmark::DoNotOptimize(buffer.GetString());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(nBytes));
    state.counters["doc_bytes"] = double(nBytes);
}
BENCHMARK(BM_RapidJsonWriteBlock)->Unit(benchmark::kMillisecond);

void BM_JsonReadBlock(benchmark::State& state)
{
    const std::string& str = DocumentText();
    for (auto _ : state) {
        // Declared inside the loop so that freeing the whole tree is timed along with reading it.
        // RapidJsonRead does the same with its document.
        Value value;
        if (!read_string(str, value))
            state.SkipWithError("document not read");
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(str.size()));
}
BENCHMARK(BM_JsonReadBlock)->Unit(benchmark::kMillisecond);

/** The anchor's read of a text, as the benchmarks of our reader read it. */
void RapidJsonRead(benchmark::State& state, const std::string& str)
{
    for (auto _ : state) {
        rapidjson::Document doc;
        doc.Parse(str.data(), str.size());
        if (doc.HasParseError())
            state.SkipWithError("document not read");
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(str.size()));
}

void BM_RapidJsonReadBlock(benchmark::State& state)
{
    RapidJsonRead(state, DocumentText());
}
BENCHMARK(BM_RapidJsonReadBlock)->Unit(benchmark::kMillisecond);

/**
 * What an RPC worker does with a request of one text argument of 30 MiB before its handler
 * refuses the text by its length: the body read as JSON, the request's params taken out of it,
 * and everything freed. The anchor is rapidjson reading the same body in place of our reader.
 */
const std::string& HugeTextRequest()
{
    // 30 << 20 is 31,457,280 characters, all in one string with nothing to unescape.
    static const std::string str =
        "{\"jsonrpc\":\"1.0\",\"id\":1,\"method\":\"validateaddress\",\"params\":[\"" + std::string(30 << 20, '1') + "\"]}";
    return str;
}

void BM_RequestOfAHugeText(benchmark::State& state)
{
    const std::string& str = HugeTextRequest();
    for (auto _ : state) {
        Value value;
        if (!read_string(str, value))
            state.SkipWithError("request not read");
        JSONRequest jreq;
        // The value is moved because it is not needed again; the next iteration starts with a new
        // one. The RapidJSON counterpart stops after the parse and has no step that matches this
        // one.
        jreq.parse(std::move(value));
        benchmark::DoNotOptimize(jreq.params);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(str.size()));
}
BENCHMARK(BM_RequestOfAHugeText)->Unit(benchmark::kMillisecond);

void BM_RapidJsonRequestOfAHugeText(benchmark::State& state)
{
    RapidJsonRead(state, HugeTextRequest());
}
BENCHMARK(BM_RapidJsonRequestOfAHugeText)->Unit(benchmark::kMillisecond);

} // namespace
