// Records of the wallet file through the loader's record reader, one record per input into a
// fresh wallet, as a damaged or hostile wallet.dat would feed them.

#include "test/fuzz/fuzz.h"
#include "test/fuzz/fuzz_node.h"

#include "base58.h"
#include "key.h"
#include "pubkey.h"
#include "script/script.h"
#include "streams.h"
#include "sync.h"
#include "version.h"
#include "wallet.h"
#include "walletdb.h"

#include <sstream>
#include <string>
#include <vector>

namespace {

/** One input: a length byte, that many key bytes, then the value. */
FuzzBuffer Record(const CDataStream& ssKey, const CDataStream& ssValue)
{
    FuzzBuffer v;
    v.push_back((unsigned char)ssKey.size());
    v.insert(v.end(), ssKey.begin(), ssKey.end());
    v.insert(v.end(), ssValue.begin(), ssValue.end());
    return v;
}

template <typename K, typename V>
FuzzBuffer Record(const K& key, const V& value)
{
    CDataStream ssKey(SER_DISK, CLIENT_VERSION), ssValue(SER_DISK, CLIENT_VERSION);
    ssKey << key;
    ssValue << value;
    return Record(ssKey, ssValue);
}

FUZZ_REGISTER("wallet_record", {[](const uint8_t* pch, size_t n) {
                  CFuzzInput in(pch, n);
                  const FuzzBuffer vKey = in.Bytes(in.Byte());
                  const FuzzBuffer vValue = in.Rest();
                  CDataStream ssKey((const char*)vKey.data(), (const char*)vKey.data() + vKey.size(), SER_DISK, CLIENT_VERSION);
                  CDataStream ssValue((const char*)vValue.data(), (const char*)vValue.data() + vValue.size(), SER_DISK,
                                      CLIENT_VERSION);
                  CWallet wallet;
                  CWalletScanState wss;
                  std::string strType, strErr;
                  LOCK(wallet.cs_wallet);
                  (void)ReadKeyValue(&wallet, ssKey, ssValue, wss, strType, strErr);
                  (void)wallet.GetBalance();
              },
              [] { FuzzSelectRegtest(); }, [] {
                  FuzzSelectRegtest();
                  CKey key;
                  const FuzzBuffer vSecret(32, 7);
                  key.SetFromBytes(vSecret.begin(), vSecret.end(), true);
                  const CPubKey pubkey = key.GetPubKey();
                  const std::string strAddress = CNorvaneAddress(pubkey.GetID()).ToString();
                  const CScript script = CScript() << OP_DUP << OP_HASH160 << ToByteVector(pubkey.GetID()) << OP_EQUALVERIFY
                                                   << OP_CHECKSIG;
                  return std::vector<FuzzBuffer>{
                      Record(std::make_pair(std::string("name"), strAddress), std::string("label")),
                      Record(std::make_pair(std::string("purpose"), strAddress), std::string("receive")),
                      Record(std::string("version"), CLIENT_VERSION),
                      Record(std::string("minversion"), CLIENT_VERSION),
                      Record(std::string("defaultkey"), pubkey),
                      Record(std::string("orderposnext"), (int64_t)5),
                      Record(std::make_pair(std::string("pool"), (int64_t)1), CKeyPool(pubkey)),
                      Record(std::make_pair(std::string("keymeta"), pubkey), CKeyMetadata(1500000000)),
                      Record(std::make_pair(std::string("key"), pubkey), key.GetPrivKey()),
                      Record(std::make_pair(std::string("watchs"), script), '1'),
                      Record(std::make_pair(std::string("cscript"), Hash160(script)), script),
                  };
              }});

} // namespace

// The reader of the log numbers of a wallet file's pages, against an end of the log taken from
// the input's first eight bytes.
FUZZ_REGISTER("wallet_page_log_numbers", {[](const uint8_t* pch, size_t n) {
                  if (n < 8)
                      return;
                  const uint32_t nEndFile = ReadLE32(pch), nEndOffset = ReadLE32(pch + 4);
                  const CPageLogScan scan = ScanPageLogNumbers(std::vector<unsigned char>(pch + 8, pch + n), nEndFile, nEndOffset);
                  assert(scan.nAhead <= scan.nLogged && scan.vLoggedPageStarts.size() == scan.nLogged);
                  for (size_t nStart : scan.vLoggedPageStarts)
                      assert(scan.nPageSize && nStart % scan.nPageSize == 0 && nStart + scan.nPageSize <= n - 8);
              },
              {}, [] {
                  // The end of the log at 1/100, then two pages of 512 bytes: one past the end, one before it.
                  FuzzBuffer v(8 + 1024, 0);
                  v[0] = 1;
                  v[4] = 100;
                  unsigned char* pFirst = &v[8];
                  pFirst[0] = 1;     // log file 1
                  pFirst[4] = 200;   // offset 200
                  pFirst[21] = 0x02; // the page size, 512
                  unsigned char* pSecond = &v[8 + 512];
                  pSecond[0] = 1;
                  pSecond[4] = 50;
                  return std::vector<FuzzBuffer>{v};
              }});

// The direct reader of the leaf pages of a damaged wallet file.
FUZZ_REGISTER("wallet_leaf_pages", {[](const uint8_t* pch, size_t n) {
                  std::vector<CDBEnv::KeyValPair> vRecords;
                  ReadLeafPageRecords(std::vector<unsigned char>(pch, pch + n), vRecords);
                  for (const CDBEnv::KeyValPair& row : vRecords)
                      (void)(row.first.size() + row.second.size());
              },
              {}, [] {
                  // A first page, a leaf page with one record, and the overflow page holding its value.
                  FuzzBuffer v(1536, 0);
                  unsigned char* pLeaf = &v[512];
                  pLeaf[8] = 1;     // the page's number
                  pLeaf[20] = 2;    // two items, key and value
                  pLeaf[22] = 0xE0; // the items start at 480
                  pLeaf[23] = 0x01;
                  pLeaf[25] = 5;    // a leaf
                  pLeaf[26] = 0xE0; // the key at 480
                  pLeaf[27] = 0x01;
                  pLeaf[28] = 0xF0; // the value at 496
                  pLeaf[29] = 0x01;
                  pLeaf[480] = 1;   // the one-byte key "k"
                  pLeaf[482] = 1;
                  pLeaf[483] = 'k';
                  pLeaf[498] = 3;   // the value: 3 bytes on page 2
                  pLeaf[500] = 2;
                  pLeaf[504] = 3;
                  unsigned char* pOverflow = &v[1024];
                  pOverflow[8] = 2;
                  pOverflow[22] = 3;
                  pOverflow[25] = 7;
                  pOverflow[26] = 'a';
                  pOverflow[27] = 'b';
                  pOverflow[28] = 'c';
                  return std::vector<FuzzBuffer>{v};
              }});

// The reader of the database library's salvage dump of a damaged wallet file.
FUZZ_REGISTER("salvage_dump", {[](const uint8_t* pch, size_t n) {
                  std::istringstream in(std::string((const char*)pch, n));
                  std::vector<CDBEnv::KeyValPair> vRecords;
                  ParseSalvageDump(in, vRecords);
                  for (const CDBEnv::KeyValPair& row : vRecords)
                      (void)(row.first.size() + row.second.size());
              },
              {}, [] {
                  return std::vector<FuzzBuffer>{
                      FuzzText(" 6d61696e\n 00000002\nVERSION=3\nformat=bytevalue\ntype=btree\nHEADER=END\n"
                               " 0776657273696f6e\n 01000000\nDATA=END\n"),
                      FuzzText(" 0776657273696f6e\n 01000000\n 046e616d65\n 00\n"),
                  };
              }});
