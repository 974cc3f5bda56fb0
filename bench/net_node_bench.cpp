#include "chainparams.h"
#include "hash.h"
#include "net.h"
#include "streams.h"
#include "version.h"

#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

// A 1 MB block message moved through the peer object, against moving the same bytes through the
// same kind of socket pair with plain write and read calls. Every variant is single-threaded:
// write what the socket takes, read it back in 64 KiB reads, until the whole message is through.

namespace {

const size_t BLOCK_PAYLOAD = 1000000;
const size_t READ_SIZE = 65536;

struct BenchSocketPair {
    int fdWrite = -1;
    int fdRead = -1;
    BenchSocketPair()
    {
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) == 0) {
            fdWrite = sv[0];
            fdRead = sv[1];
        }
    }
    ~BenchSocketPair()
    {
        if (fdWrite >= 0)
            close(fdWrite);
        if (fdRead >= 0)
            close(fdRead);
    }
    BenchSocketPair(const BenchSocketPair&) = delete;
    BenchSocketPair& operator=(const BenchSocketPair&) = delete;
};

/** The framed message: header with size and checksum, then the payload. */
std::vector<char> FramedBlock()
{
    std::vector<char> vPayload(BLOCK_PAYLOAD);
    for (size_t i = 0; i < vPayload.size(); i++)
        vPayload[i] = (char)(i * 31);
    CMessageHeader hdr("block", vPayload.size());
    const uint256 hash = Hash(vPayload.begin(), vPayload.end());
    std::memcpy(&hdr.nChecksum, hash.begin(), 4);
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    ss << hdr;
    std::vector<char> v(ss.begin(), ss.end());
    v.insert(v.end(), vPayload.begin(), vPayload.end());
    return v;
}

/** Writes vWire into fdWrite while reading fdRead in 64 KiB reads; onRead sees every chunk read. */
template <typename OnRead>
void PlainTransfer(int fdWrite, int fdRead, const std::vector<char>& vWire, std::vector<char>& vBuf, OnRead onRead)
{
    size_t nWritten = 0, nRead = 0;
    while (nRead < vWire.size()) {
        if (nWritten < vWire.size()) {
            ssize_t n = send(fdWrite, &vWire[nWritten], vWire.size() - nWritten, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0)
                nWritten += n;
        }
        ssize_t n = recv(fdRead, vBuf.data(), READ_SIZE, MSG_DONTWAIT);
        if (n > 0) {
            onRead(vBuf.data(), (unsigned int)n);
            nRead += n;
        }
    }
}

} // namespace

// The baseline: the bytes of one framed 1 MB message through a socket pair, nothing else.
static void NetPlainSocketPairLoop(benchmark::State& state)
{
    SelectParams(CBaseChainParams::MAIN);
    BenchSocketPair sp;
    const std::vector<char> vWire = FramedBlock();
    std::vector<char> vBuf(READ_SIZE);
    for (auto _ : state)
        PlainTransfer(sp.fdWrite, sp.fdRead, vWire, vBuf, [](const char*, unsigned int) {});
    state.SetBytesProcessed(state.iterations() * (int64_t)vWire.size());
    SelectParams(CBaseChainParams::UNITTEST);
}
BENCHMARK(NetPlainSocketPairLoop);

// The receive path: the same reads handed to ReceiveMsgBytes, which assembles the message.
static void NetReceiveMsgBytesSocketPair(benchmark::State& state)
{
    SelectParams(CBaseChainParams::MAIN);
    BenchSocketPair sp;
    const std::vector<char> vWire = FramedBlock();
    std::vector<char> vBuf(READ_SIZE);
    CNode node(INVALID_SOCKET, CAddress(CService("1.2.3.4", 14440)), "", true);
    for (auto _ : state) {
        LOCK(node.cs_vRecvMsg);
        PlainTransfer(sp.fdWrite, sp.fdRead, vWire, vBuf,
                      [&](const char* pch, unsigned int n) { node.ReceiveMsgBytes(pch, n); });
        if (node.vRecvMsg.size() != 1 || !node.vRecvMsg.front().complete())
            state.SkipWithError("message not assembled");
        node.vRecvMsg.clear();
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)vWire.size());
    SelectParams(CBaseChainParams::UNITTEST);
}
BENCHMARK(NetReceiveMsgBytesSocketPair);

// Assembly alone: ReceiveMsgBytes over the message in 64 KiB pieces, no socket.
static void NetReceiveMsgBytesInMemory(benchmark::State& state)
{
    SelectParams(CBaseChainParams::MAIN);
    const std::vector<char> vWire = FramedBlock();
    CNode node(INVALID_SOCKET, CAddress(CService("1.2.3.4", 14440)), "", true);
    for (auto _ : state) {
        LOCK(node.cs_vRecvMsg);
        for (size_t nPos = 0; nPos < vWire.size(); nPos += READ_SIZE)
            node.ReceiveMsgBytes(&vWire[nPos], (unsigned int)std::min(READ_SIZE, vWire.size() - nPos));
        benchmark::DoNotOptimize(node.vRecvMsg.front().complete());
        node.vRecvMsg.clear();
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)vWire.size());
    SelectParams(CBaseChainParams::UNITTEST);
}
BENCHMARK(NetReceiveMsgBytesInMemory);

// The send path: PushMessage serializes and frames a 1 MB byte vector and writes what the socket
// takes at once; SocketSendData resumes the rest while the other end reads in 64 KiB reads.
static void NetPushMessageSocketPair(benchmark::State& state)
{
    SelectParams(CBaseChainParams::MAIN);
    BenchSocketPair sp;
    const std::vector<char> vPayload(BLOCK_PAYLOAD, 0x5a);
    // Header, the vector's 5-byte length, the bytes.
    const size_t nWire = CMessageHeader::HEADER_SIZE + 5 + vPayload.size();
    std::vector<char> vBuf(READ_SIZE);
    // The peer object owns its socket; the pair keeps only the reading end.
    CNode node((SOCKET)sp.fdWrite, CAddress(CService("1.2.3.4", 14440)), "", true);
    sp.fdWrite = -1;
    for (auto _ : state) {
        node.PushMessage("block", vPayload);
        size_t nRead = 0;
        while (nRead < nWire) {
            ssize_t n = recv(sp.fdRead, vBuf.data(), READ_SIZE, MSG_DONTWAIT);
            if (n > 0)
                nRead += n;
            LOCK(node.cs_vSend);
            if (!node.vSendMsg.empty())
                SocketSendData(&node);
        }
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)nWire);
    SelectParams(CBaseChainParams::UNITTEST);
}
BENCHMARK(NetPushMessageSocketPair);
