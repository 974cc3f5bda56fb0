// Readers of the masternode files a user or a crash can leave in the data directory: the list's
// cache "mncache.dat" and the list file "masternode.conf". Neither may crash or half-load.

#include "test/fuzz/fuzz.h"
#include "test/fuzz/fuzz_node.h"
#include "test/secret_scan.h"

#include "base58.h"
#include "cachefile.h"
#include "key.h"
#include "main.h"
#include "masternode.h"
#include "timedata.h"
#include "masternodeconfig.h"
#include "masternodeman.h"
#include "streams.h"
#include "util.h"

#include <boost/filesystem.hpp>
#include <boost/filesystem/fstream.hpp>

#include <cassert>
#include <cstdlib>
#include <limits>

namespace {

boost::filesystem::path pathFilesDir;

void InitFilesDir()
{
    FuzzSelectRegtest();
    pathFilesDir = boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("tolva_fuzz_mnfiles_%%%%-%%%%");
    boost::filesystem::create_directories(pathFilesDir);
    mapArgs["-datadir"] = pathFilesDir.string();
    ClearDatadirCache();
    boost::filesystem::create_directories(GetDataDir());
    std::atexit([] {
        boost::system::error_code ec;
        boost::filesystem::remove_all(pathFilesDir, ec);
    });
}

FuzzBuffer ListImage(const CMasternodeMan& man)
{
    CDataStream ss(SER_DISK, CACHE_FILE_VERSION);
    ss << man;
    return FuzzBuffer(ss.begin(), ss.end());
}

// The first byte picks the form: even, the rest is the list object inside a valid file (so the
// checksum does not hide the decoder); odd, the rest is the whole file as it lies on disk.
FUZZ_REGISTER("masternode_cache", {[](const uint8_t* pch, size_t n) {
                  CFuzzInput input(pch, n);
                  const bool fRaw = input.Byte() & 1;
                  const FuzzBuffer vRest = input.Rest();
                  CMasternodeDB mndb;
                  if (fRaw) {
                      boost::filesystem::ofstream file(mndb.pathCacheFile, std::ios::binary | std::ios::trunc);
                      file.write((const char*)vRest.data(), vRest.size());
                  } else {
                      CDataStream ssObject((const char*)vRest.data(), (const char*)vRest.data() + vRest.size(), SER_DISK,
                                           CACHE_FILE_VERSION);
                      assert(WriteCacheFileImage(mndb.pathCacheFile, mndb.strCacheMagic, ssObject));
                  }
                  CMasternodeMan man;
                  const int nResult = mndb.Read(man, true);
                  assert(nResult >= CACHE_READ_OK && nResult <= CACHE_READ_BAD_FORMAT);
                  if (nResult != CACHE_READ_OK) {
                      // Nothing half-loaded.
                      assert(man.size() == 0);
                      return;
                  }
                  assert(man.mapSeenBroadcasts.size() <= MAX_SEEN_BROADCASTS);
                  assert(man.mapSeenPings.size() <= MAX_SEEN_PINGS);
                  // What loaded writes a file that loads to the same list again.
                  const FuzzBuffer v1 = ListImage(man);
                  assert(mndb.Write(man));
                  CMasternodeMan man2;
                  assert(mndb.Read(man2, true) == CACHE_READ_OK);
                  assert(ListImage(man2) == v1);

                  // What start-up and the maintenance thread compute on a loaded list, whatever
                  // times the file holds: the ping windows at any clock, the ages and the ranks.
                  {
                      LOCK(man2.cs);
                      for (const CMasternode& mn : man2.vEntries) {
                          for (int64_t nNow : {GetAdjustedTime(), std::numeric_limits<int64_t>::min(),
                                               std::numeric_limits<int64_t>::max()}) {
                              (void)mn.IsPingedWithin(MASTERNODE_REMOVAL_SECONDS, nNow);
                              (void)mn.IsPingedWithin(MASTERNODE_MIN_MNP_SECONDS, nNow);
                          }
                      }
                  }
                  {
                      LOCK(cs_main);
                      const int nHeight = chainActive.Height();
                      int nCount = 0;
                      (void)man2.GetNextMasternodeInQueueForPayment(nHeight, true, nCount);
                      (void)man2.GetMasternodeRanks(nHeight, 0);
                      if (man2.size() > 0) (void)man2.GetMasternodeRank(man2.vEntries[0].vin, nHeight, 0, false);
                  }
                  (void)man2.CountEnabled(-1);
                  (void)man2.stable_size();
                  // The start-up read: the same file, cleaned as it loads.
                  CMasternodeMan man3;
                  assert(mndb.Read(man3, false) == CACHE_READ_OK);
                  assert(man3.size() <= man2.size());
              },
              [] {
                  FuzzStartChain();
                  InitFilesDir();
              },
              [] {
                  CMasternodeMan man;
                  FuzzBuffer vEmpty{0};
                  const FuzzBuffer vObject = ListImage(man);
                  vEmpty.insert(vEmpty.end(), vObject.begin(), vObject.end());

                  CMasternodeBroadcast mnb;
                  mnb.vin = CTxIn(COutPoint(uint256(7), 1));
                  mnb.addr = CService("127.0.0.9", 55700);
                  mnb.sigTime = 1600000000;
                  mnb.vchSig.assign(65, 0x1b);
                  mnb.lastPing.vin = mnb.vin;
                  mnb.lastPing.sigTime = 1600000000;
                  {
                      LOCK(man.cs);
                      man.vEntries.push_back(CMasternode(mnb));
                      man.mapSeenBroadcasts[mnb.GetHash()] = mnb;
                      man.mapSeenPings[mnb.lastPing.GetHash()] = mnb.lastPing;
                      man.mapAskedUsForList[CNetAddr("127.0.0.5")] = 1600001000;
                      man.mapWeAskedForEntry[mnb.vin.prevout] = 1600002000;
                      man.nVmqCount = 3;
                  }
                  FuzzBuffer vOne{0};
                  const FuzzBuffer vObjectOne = ListImage(man);
                  vOne.insert(vOne.end(), vObjectOne.begin(), vObjectOne.end());
                  // Times at the ends of the range, which the list's arithmetic must take.
                  {
                      LOCK(man.cs);
                      man.vEntries[0].sigTime = std::numeric_limits<int64_t>::max();
                      man.vEntries[0].lastPing.sigTime = std::numeric_limits<int64_t>::min() + 1;
                  }
                  FuzzBuffer vExtreme{0};
                  const FuzzBuffer vObjectExtreme = ListImage(man);
                  vExtreme.insert(vExtreme.end(), vObjectExtreme.begin(), vObjectExtreme.end());
                  return std::vector<FuzzBuffer>{vEmpty, vOne, vExtreme, FuzzText("\x01short")};
              }});

// The list file as a user may write it, on the regression-test network.
FUZZ_REGISTER("masternode_conf", {[](const uint8_t* pch, size_t n) {
                  const boost::filesystem::path pathConf = GetMasternodeConfigFile();
                  {
                      boost::filesystem::ofstream file(pathConf, std::ios::binary | std::ios::trunc);
                      file.write((const char*)pch, n);
                  }
                  CMasternodeConfig config;
                  std::string strErr;
                  const bool fOk = config.read(strErr);
                  assert(fOk == strErr.empty());
                  // The refused line is shown to the user: never with a private key, never raw bytes.
                  assert(!HoldsDecodableSecret(strErr));
                  for (unsigned char ch : strErr)
                      assert(ch == '\n' || ch == '\t' || (ch >= 0x20 && ch < 0x7f));
                  for (const CMasternodeConfig::CMasternodeEntry& e : config.entryList()) {
                      assert(!e.getAlias().empty() && !e.getPrivKey().empty());
                      int nIndex;
                      (void)e.castOutputIndex(nIndex);
                  }
                  assert(config.getCount() == (int)config.entryList().size() - 1);
              },
              [] { InitFilesDir(); }, [] {
                  const std::string strTxid = "2bcd3c84c84f87eaa86e4e56834c92927a07f9e18718810b92e0d0324456a67c";
                  FuzzSelectRegtest();
                  CKey key;
                  const FuzzBuffer vSecret(32, 5);
                  key.SetFromBytes(vSecret.begin(), vSecret.end(), true);
                  const std::string strKey = CNorvaneSecret(key).ToString();
                  return std::vector<FuzzBuffer>{
                      FuzzText("# Masternode config file\nmn1 127.0.0.2:24440 secretkey " + strTxid + " 0\n"),
                      FuzzText("\n\tmn2\t127.0.0.3:1 k " + strTxid + " 1 extra\n   \n"),
                      FuzzText("mn3 127.0.0.4:14440 k " + strTxid + " 0\n"),
                      // A real key where a refused line puts it in the message.
                      FuzzText("127.0.0.2:24440 " + strKey + " " + strTxid + " 0\n"),
                      FuzzText("mn4 " + strKey + " 127.0.0.2:24440 " + strTxid + " 0 x\r\n"),
                  };
              }});

} // namespace
