// The peer side: message framing from the socket's byte stream, and the message handlers
// behind a completed handshake.

#include "test/fuzz/fuzz.h"
#include "test/fuzz/fuzz_node.h"

#include "bloom.h"
#include "chainparams.h"
#include "hash.h"
#include "main.h"
#include "net.h"
#include "protocol.h"
#include "streams.h"
#include "sync.h"
#include "timedata.h"
#include "utiltime.h"
#include "version.h"

#include <cassert>
#include <cstring>

namespace {

// Two fuzz targets drive a CNode that has no socket, so bytes are handed to it directly. The
// framing target gives one stream to two nodes, whole to the first and in pieces to the second,
// and requires the same verdict and the same receive queue. The handler target takes a node
// through version and verack, then turns the input into complete frames that are delivered and
// processed one at a time. Frame supplies the header for both, and Deliver runs the cycle of
// receiving, processing and dropping replies. Message writes the compact form that the handler
// target decodes, so those two must change together.
FuzzBuffer Frame(const std::string& strCommand, const FuzzBuffer& vPayload)
{
    // Magic sits at 0, the command at 4, the payload size at 16 and the checksum at 20, which ends
    // the header at 24 bytes. The zero fill pads the command: "ping" writes four bytes and leaves
    // eight NULs.
    FuzzBuffer v(CMessageHeader::HEADER_SIZE, 0);
    memcpy(&v[0], Params().MessageStart(), 4);
    memcpy(&v[4], strCommand.data(), std::min<size_t>(strCommand.size(), 12));
    const uint32_t nSize = vPayload.size();
    memcpy(&v[16], &nSize, 4);
    const uint256 hash = Hash(vPayload.begin(), vPayload.end());
    memcpy(&v[20], &hash, 4);
    v.insert(v.end(), vPayload.begin(), vPayload.end());
    return v;
}

/** What a node's receive queue holds: per message whether its header is in, its command, its payload. */
std::vector<std::string> QueueSummary(CNode& node)
{
    std::vector<std::string> v;
    for (const CNetMessage& msg : node.vRecvMsg) {
        // An 8-byte ping with three payload bytes in so far gives "Dping:3:24:" and those three
        // bytes.
        std::string str = msg.in_data ? "D" + msg.hdr.GetCommand() + ":" : "H";
        str += std::to_string(msg.nDataPos) + ":" + std::to_string(msg.nHdrPos) + ":";
        // The copy stops at nDataPos because vRecv can be sized ahead of what has arrived, and
        // that spare room may depend on how the stream was cut.
        if (msg.in_data) str.append(msg.vRecv.begin(), msg.vRecv.begin() + msg.nDataPos);
        v.push_back(str);
    }
    return v;
}

FUZZ_REGISTER("net_message", {[](const uint8_t* pch, size_t n) {
                  // First four bytes: how the stream is cut; the rest is the stream. Fed whole or in
                  // pieces, the node must end with the same queue.
                  CFuzzInput in(pch, n);
                  uint32_t nSplit = in.U32() | 1;
                  const FuzzBuffer vStream = in.Rest();
                  CNode whole(INVALID_SOCKET, CAddress(CService("127.0.0.2", 1)), "", true);
                  CNode pieces(INVALID_SOCKET, CAddress(CService("127.0.0.3", 1)), "", true);
                  // fPieces starts true because an empty stream feeds no piece at all. The loop
                  // below stops at the first refused piece.
                  bool fWhole, fPieces = true;
                  {
                      LOCK(whole.cs_vRecvMsg);
                      fWhole = whole.ReceiveMsgBytes((const char*)vStream.data(), vStream.size());
                  }
                  size_t nPos = 0;
                  while (nPos < vStream.size() && fPieces) {
                      nSplit = nSplit * 1103515245 + 12345;
                      // A piece is 1 to 256 bytes, then capped by what is left, so each round
                      // advances. With nSplit at 0x00050003 the length is 1 + 5 % 4 = 2.
                      const size_t nLen = std::min<size_t>(vStream.size() - nPos, 1 + (nSplit >> 16) % (1 + (nSplit & 0xff)));
                      LOCK(pieces.cs_vRecvMsg);
                      fPieces = pieces.ReceiveMsgBytes((const char*)vStream.data() + nPos, nLen);
                      nPos += nLen;
                  }
                  assert(fWhole == fPieces);
                  // QueueSummary reads vRecvMsg without locking, so both locks are held here. The
                  // queues are compared after a success; after a refusal the equal verdict is
                  // enough.
                  LOCK2(whole.cs_vRecvMsg, pieces.cs_vRecvMsg);
                  if (fWhole) assert(QueueSummary(whole) == QueueSummary(pieces));
              },
              [] { FuzzSelectRegtest(); }, [] {
                  FuzzSelectRegtest();
                  FuzzBuffer v{0x12, 0x34, 0x56, 0x78};
                  for (const FuzzBuffer& frame : {Frame("ping", FuzzBuffer(8, 1)), Frame("verack", {}), Frame("inv", FuzzBuffer(37, 2))})
                      v.insert(v.end(), frame.begin(), frame.end());
                  // Dropping 10 bytes leaves 27 of the 37 payload bytes of inv, so this seed ends
                  // in a message whose header is in but whose payload is not.
                  FuzzBuffer vCut = v;
                  vCut.resize(v.size() - 10);
                  return std::vector<FuzzBuffer>{v, vCut};
              }});

// An input names a command by its position here: bytes 0 to 33 pick an entry, 34 to 255 announce a
// raw name. Inserting or reordering entries changes what stored inputs mean, so new ones belong at
// the end.
const char* const pszCommands[] = {"version", "verack", "addr", "inv", "getdata", "getblocks", "getheaders", "tx", "vmtx",
                                   "block", "getaddr", "mempool", "ping", "pong", "alert", "filterload", "filteradd",
                                   "filterclear", "reject", "spork", "getsporks", "mnb", "mnp", "dseg", "ix", "txlvote",
                                   "mnw", "mnget", "mprop", "mvote", "ssc", "dsa", "dsi", "dsq"};
const size_t nCommands = sizeof(pszCommands) / sizeof(pszCommands[0]);

// Serialized with INIT_PROTO_VERSION, as the peers have not agreed on a version yet; at that
// version an address is written without its time. The clock field makes the bytes differ between
// runs.
FuzzBuffer VersionPayload()
{
    CDataStream ss(SER_NETWORK, INIT_PROTO_VERSION);
    const CAddress addrMe(CService("127.0.0.1", Params().GetDefaultPort()));
    const CAddress addrFrom(CService("127.0.0.99", Params().GetDefaultPort()));
    ss << (int)PROTOCOL_VERSION << (uint64_t)NODE_NETWORK << (int64_t)GetAdjustedTime() << addrMe << addrFrom
       << (uint64_t)0x5eed5eed5eedULL << std::string("/Fuzz:1.0/") << (int)0 << true;
    return FuzzBuffer(ss.begin(), ss.end());
}

// Hands one frame to the node and processes it until nothing is pending. A refusal by
// ReceiveMsgBytes sets fDisconnect, which skips the processing loop and ends the caller's loop
// too.
void Deliver(CNode* pnode, const FuzzBuffer& vFrame)
{
    {
        LOCK(pnode->cs_vRecvMsg);
        if (!pnode->ReceiveMsgBytes((const char*)vFrame.data(), vFrame.size())) pnode->fDisconnect = true;
    }
    // Requests that wait for room are served over several passes; a bounded number here.
    for (int i = 0; i < 50 && !pnode->fDisconnect; i++) {
        {
            LOCK(pnode->cs_vRecvMsg);
            GetNodeSignals().ProcessMessages(pnode);
            // Done when no getdata or inv work is left and the queue is empty or starts with an
            // incomplete message, which further passes could not finish.
            if (pnode->vRecvGetData.empty() && pnode->vRecvInv.empty() && (pnode->vRecvMsg.empty() || !pnode->vRecvMsg.front().complete())) break;
        }
        // Nothing reads the socket: drop what was queued for sending.
        LOCK(pnode->cs_vSend);
        pnode->vSendMsg.clear();
        // The byte count has to fall with the queue, or the node would seem to have a full send
        // buffer with nothing in it.
        pnode->nSendSize = 0;
    }
}

/** Messages in the input: a command byte (an index into the table, else twelve raw bytes), a 16-bit length, the payload. */
FuzzBuffer Message(uint8_t nCommand, const FuzzBuffer& vPayload)
{
    // The length goes low byte first: 300 bytes are written as 0x2c, 0x01. A payload must be
    // shorter than 65536 bytes to be described correctly.
    FuzzBuffer v{nCommand, (uint8_t)(vPayload.size() & 0xff), (uint8_t)(vPayload.size() >> 8)};
    v.insert(v.end(), vPayload.begin(), vPayload.end());
    return v;
}

uint8_t CommandIndex(const std::string& str)
{
    for (size_t i = 0; i < nCommands; i++)
        if (str == pszCommands[i]) return (uint8_t)i;
    return 0;
}

// Vectors get their length in front: 32 bytes become 33, starting with 0x20.
template <typename T>
FuzzBuffer Ser(const T& obj)
{
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    ss << obj;
    return FuzzBuffer(ss.begin(), ss.end());
}

FuzzBuffer Cat(FuzzBuffer a, const FuzzBuffer& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

FUZZ_REGISTER("process_message", {[](const uint8_t* pch, size_t n) {
                  CNode* pnode = new CNode(INVALID_SOCKET, CAddress(CService("127.0.0.2", Params().GetDefaultPort())), "", true);
                  // This reference is given back by Release before the delete at the end.
                  pnode->AddRef();
                  {
                      LOCK(cs_vNodes);
                      vNodes.push_back(pnode);
                  }
                  Deliver(pnode, Frame("version", VersionPayload()));
                  Deliver(pnode, Frame("verack", {}));
                  CFuzzInput in(pch, n);
                  for (int i = 0; i < 16 && !in.empty() && !pnode->fDisconnect; i++) {
                      const uint8_t nCommand = in.Byte();
                      std::string strCommand;
                      if (nCommand < nCommands) {
                          strCommand = pszCommands[nCommand];
                      } else {
                          // Twelve bytes is the width of the command field. The name ends at the
                          // first NUL; without one, find returns npos and all of it is kept.
                          const FuzzBuffer v = in.Bytes(12);
                          strCommand.assign(v.begin(), v.end());
                          strCommand = strCommand.substr(0, strCommand.find('\0'));
                      }
                      size_t nLen = in.Byte();
                      // The two length bytes are read in separate statements, which fixes their
                      // order; within one expression the calls could run either way round.
                      nLen |= (size_t)in.Byte() << 8;
                      // Size and checksum are computed from the bytes obtained, so a random
                      // payload still passes the framing checks and reaches the handler.
                      Deliver(pnode, Frame(strCommand, in.Bytes(nLen)));
                  }
                  GetNodeSignals().SendMessages(pnode, true);
                  {
                      LOCK(cs_vNodes);
                      // The node leaves vNodes before it is deleted, or the list would keep a
                      // dangling pointer for the next input.
                      vNodes.erase(std::remove(vNodes.begin(), vNodes.end(), pnode), vNodes.end());
                  }
                  pnode->Release();
                  delete pnode;
              },
              [] {
                  FuzzStartChain();
                  // Connects the message handlers to the signals. Without it ProcessMessages and
                  // SendMessages would call nothing.
                  RegisterNodeSignals(GetNodeSignals());
              },
              [] {
                  FuzzStartChain();
                  const CBlock block = FuzzMineBlock();
                  CBlockLocator locator;
                  {
                      LOCK(cs_main);
                      locator = chainActive.GetLocator();
                  }
                  const CTransaction& tx = block.vtx[0];
                  std::vector<CInv> vInv{CInv(MSG_TX, tx.GetHash()), CInv(MSG_BLOCK, block.GetHash()),
                                         CInv(MSG_BLOCK, Params().HashGenesisBlock())};
                  CAddress addr(CService("8.8.4.4", 51474), NODE_NETWORK);
                  addr.nTime = GetAdjustedTime();
                  CBloomFilter filter(10, 0.01, 5, BLOOM_UPDATE_ALL);
                  filter.insert(tx.GetHash());
                  CDataStream ssReject(SER_NETWORK, PROTOCOL_VERSION);
                  ssReject << std::string("tx") << (unsigned char)0x10 << std::string("bad") << tx.GetHash();

                  std::vector<FuzzBuffer> vSeeds;
                  // Joins messages into one seed, so that the order in which they reach the same
                  // node is part of the test.
                  const auto Seq = [&](const std::vector<FuzzBuffer>& vMessages) {
                      FuzzBuffer v;
                      for (const FuzzBuffer& m : vMessages) v.insert(v.end(), m.begin(), m.end());
                      vSeeds.push_back(v);
                  };
                  Seq({Message(CommandIndex("inv"), Ser(vInv))});
                  Seq({Message(CommandIndex("getdata"), Ser(vInv))});
                  Seq({Message(CommandIndex("getblocks"), Cat(Ser(locator), Ser(uint256())))});
                  Seq({Message(CommandIndex("getheaders"), Cat(Ser(locator), Ser(uint256())))});
                  Seq({Message(CommandIndex("tx"), Ser(tx))});
                  Seq({Message(CommandIndex("block"), Ser(block))});
                  Seq({Message(CommandIndex("addr"), Ser(std::vector<CAddress>{addr}))});
                  Seq({Message(CommandIndex("version"), VersionPayload())});
                  // The filter is loaded before it is extended, and it holds the hash of the
                  // transaction that follows.
                  Seq({Message(CommandIndex("filterload"), Ser(filter)), Message(CommandIndex("filteradd"), Ser(FuzzBuffer(32, 4))),
                       Message(CommandIndex("tx"), Ser(tx)), Message(CommandIndex("filterclear"), {})});
                  Seq({Message(CommandIndex("alert"), Cat(Ser(FuzzBuffer(60, 1)), Ser(FuzzBuffer(70, 2))))});
                  Seq({Message(CommandIndex("reject"), FuzzBuffer(ssReject.begin(), ssReject.end()))});
                  Seq({Message(CommandIndex("ping"), Ser((uint64_t)7)), Message(CommandIndex("getaddr"), {}),
                       Message(CommandIndex("mempool"), {})});
                  return vSeeds;
              }});

} // namespace
