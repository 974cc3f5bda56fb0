/*
 * Checks the chain parameters of four networks against a table of literal expected values, so a
 * changed constant shows up as a failing row. The genesis test goes further and recomputes hashes,
 * the merkle root and the coinbase scripts from the block itself. Other tests cover choosing a
 * network from options, changing parameters at run time, fatal misuse and the ages given to
 * built-in seeds. The selected network, the option maps and the mock time are process-wide, so a
 * fixture puts them back after each of its tests. A disabled mining tool produces the genesis
 * values that the table repeats.
 */
#include "chainparams.h"

#include "base58.h"
#include "primitives/block.h"
#include "util.h"
#include "utilstrencodings.h"
#include "utiltime.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace
{
struct GenesisCase {
    CBaseChainParams::Network network;
    uint32_t nTime;
};

// The unit-test network has no entry because its expected genesis time, nonce and hash are the
// same as the main network's.
const GenesisCase vGenesisCases[] = {
    {CBaseChainParams::MAIN, 1528382296},
    {CBaseChainParams::TESTNET, 1524775164},
    {CBaseChainParams::REGTEST, 1524766171},
};

/** The first nonce from 0 whose header hash meets nBits. */
bool MineNonce(CBlock& block)
{
    uint256 target;
    // The compact form holds a size byte and three leading bytes: 0x1e0ffff0 means 0x0ffff0
    // followed by 27 zero bytes, so a passing hash is at most 00000ffff0 and then zeros. About one
    // hash in a million (2^20) qualifies.
    target.SetCompact(block.nBits);
    // The counter is 64 bits wide because a 32-bit one would wrap from 0xFFFFFFFF to 0 and the
    // loop would never end.
    for (uint64_t n = 0; n <= 0xFFFFFFFFULL; n++) {
        // The nonce is written into the caller's block, which therefore holds the winning value on
        // success and 0xFFFFFFFF after a failed search.
        block.nNonce = static_cast<uint32_t>(n);
        if (block.GetHash() <= target) return true;
    }
    return false;
}
} // namespace

// Operator tool, not a test: finds the genesis nonces after the timestamp text, the alert key or
// a genesis time changes, and prints the values to put into the parameters. It builds the
// genesis blocks without the parameter objects, so it runs while the expected values are stale.
// Run with: test_tolva --gtest_also_run_disabled_tests --gtest_filter=*MineGenesis*
TEST(chainparams_tests, DISABLED_MineGenesis)
{
    for (const GenesisCase& c : vGenesisCases) {
        // The nonce 0 is only a starting value that MineNonce overwrites. The bits and version
        // must equal those GenesisBlocks expects, since both are part of the hashed header.
        CBlock genesis = CreateGenesisBlock(c.nTime, 0, 0x1e0ffff0, 1);
        ASSERT_TRUE(MineNonce(genesis)) << "no nonce for time " << c.nTime;
        std::printf("network %d: nTime %u nNonce %u hash %s merkle root %s\n", (int)c.network, genesis.nTime,
                    genesis.nNonce, genesis.GetHash().GetHex().c_str(), genesis.hashMerkleRoot.GetHex().c_str());
    }
}

namespace
{
/** Restores the options and leaves the unit-test network selected, whatever a test selected. */
class ChainParamsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mapArgsSaved = mapArgs;
        mapMultiArgsSaved = mapMultiArgs;
    }
    void TearDown() override
    {
        // Runs even when a test body stops early at a failed ASSERT, so changed options can't leak
        // into the next test.
        mapArgs = mapArgsSaved;
        mapMultiArgs = mapMultiArgsSaved;
        // Ends the fixed time that the seed-age test sets.
        SetMockTime(0);
        SelectParams(CBaseChainParams::UNITTEST);
    }

private:
    std::map<std::string, std::string> mapArgsSaved;
    std::map<std::string, std::vector<std::string>> mapMultiArgsSaved;
};

// One root serves all networks: it depends only on the coinbase transaction, which is the same
// everywhere, while time and nonce sit in the header.
const char* const pszGenesisMerkleRoot = "62186bcfc99949832c37590adddfa2c57722737909c407f443afc31dd3fe418d";

// Rows are filled by position, so the member order is part of the table's meaning. Swapping two
// neighbours of the same type, such as two of the flags, still compiles but checks the wrong
// parameter.
struct NetworkCase {
    CBaseChainParams::Network network;
    const char* pszName;
    const char* pszGenesisHash;
    uint32_t nGenesisTime;
    uint32_t nGenesisNonce;
    unsigned char magic[4];
    int nPort;
    unsigned char nPubkeyPrefix, nScriptPrefix, nSecretPrefix;
    std::vector<unsigned char> vchExtPub, vchExtSecret, vchCoinType;
    // Number of bits by which an all-ones 256-bit value is shifted right to give the proof-of-work
    // limit: 20 gives 00000fff..., 1 gives 7fff....
    unsigned int nPowLimitShift;
    int nMaturity, nModifierUpgradeBlock, nSubsidyHalving, nEnforce, nReject, nToCheck;
    int64_t nTimespan, nSpacing;
    int nMinerThreads;
    size_t nFixedSeeds;
    bool fRPCPassword, fMiningPeers, fMinDifficulty, fConsistency, fStandard, fOnDemand, fTestnetField;
    int nPoolMaxTransactions;
    // Governs only whether a pool collateral address is expected; the spork key is checked by a
    // rule of its own.
    bool fOperatorKeys;
    int64_t nStartMasternodePayments;
};

const std::vector<NetworkCase>& NetworkCases()
{
    // Built once, on the first call, and then shared by reference. The unit-test row repeats the
    // main network's genesis, magic and prefixes but differs in port, seed count and several
    // flags.
    static const std::vector<NetworkCase> cases = {
        {CBaseChainParams::MAIN, "main", "00000fd37b1af81f7927b9ef94d0deb0b5187ed1290183925b97fdda82e0117a", 1528382296,
         214391, {0x94, 0x04, 0x15, 0x14}, 14440, 50, 18, 110, {0x04, 0x88, 0xB2, 0x1E}, {0x04, 0x88, 0xAD, 0xE4},
         {0x80, 0x00, 0x00, 0x6D}, 20, 15, 1, 210000, 750, 950, 1000, 86400, 300, 0, 37, true, true, false, false,
         true, false, false, 3, true, 1524163745},
        {CBaseChainParams::TESTNET, "test", "00000b23e5c424372c8929b0e7fae420cd3384cd7a1bf205e4316b57ec166f0e",
         1524775164, 615728, {0x64, 0x44, 0x65, 0x54}, 14444, 110, 22, 193, {0x3A, 0x80, 0x61, 0xA0},
         {0x3A, 0x80, 0x58, 0x37}, {0x80, 0x00, 0x00, 0x01}, 20, 25, 51197, 210000, 51, 75, 100, 60, 120, 0, 0, true,
         true, true, false, false, false, true, 2, false, 1510272000},
        {CBaseChainParams::REGTEST, "regtest", "00000934c4bb51a7ed915fdc233f5dad2299cb619e50b5c0dec76cbb7a11f686",
         1524766171, 352383, {0x14, 0x54, 0x95, 0x64}, 55700, 110, 22, 193, {0x3A, 0x80, 0x61, 0xA0},
         {0x3A, 0x80, 0x58, 0x37}, {0x80, 0x00, 0x00, 0x01}, 1, 25, 51197, 150, 750, 950, 1000, 86400, 60, 1, 0, false,
         false, true, true, false, true, false, 2, false, 1510272000},
        {CBaseChainParams::UNITTEST, "unittest", "00000fd37b1af81f7927b9ef94d0deb0b5187ed1290183925b97fdda82e0117a",
         1528382296, 214391, {0x94, 0x04, 0x15, 0x14}, 51478, 50, 18, 110, {0x04, 0x88, 0xB2, 0x1E},
         {0x04, 0x88, 0xAD, 0xE4}, {0x80, 0x00, 0x00, 0x6D}, 20, 15, 1, 210000, 750, 950, 1000, 86400, 300, 0, 0,
         false, false, false, true, true, true, false, 3, true, 1524163745},
    };
    return cases;
}
} // namespace

TEST_F(ChainParamsTest, ValuesPerNetwork)
{
    for (const NetworkCase& c : NetworkCases()) {
        SCOPED_TRACE(c.pszName);
        // Looks a network up without selecting it, so the rows don't depend on each other or on
        // the current selection.
        const CChainParams& params = Params(c.network);
        EXPECT_EQ(params.NetworkID(), c.network);
        EXPECT_EQ(params.NetworkIDString(), c.pszName);
        // Both sides are copied into vectors so that the four bytes are compared; comparing the
        // arrays directly would compare their addresses.
        EXPECT_EQ(std::vector<unsigned char>(params.MessageStart(), params.MessageStart() + 4),
                  std::vector<unsigned char>(c.magic, c.magic + 4));
        EXPECT_EQ(params.GetDefaultPort(), c.nPort);
        EXPECT_EQ(params.Base58Prefix(CChainParams::PUBKEY_ADDRESS), std::vector<unsigned char>(1, c.nPubkeyPrefix));
        EXPECT_EQ(params.Base58Prefix(CChainParams::SCRIPT_ADDRESS), std::vector<unsigned char>(1, c.nScriptPrefix));
        EXPECT_EQ(params.Base58Prefix(CChainParams::SECRET_KEY), std::vector<unsigned char>(1, c.nSecretPrefix));
        EXPECT_EQ(params.Base58Prefix(CChainParams::EXT_PUBLIC_KEY), c.vchExtPub);
        EXPECT_EQ(params.Base58Prefix(CChainParams::EXT_SECRET_KEY), c.vchExtSecret);
        EXPECT_EQ(params.Base58Prefix(CChainParams::EXT_COIN_TYPE), c.vchCoinType);
        EXPECT_EQ(params.ProofOfWorkLimit(), ~uint256(0) >> c.nPowLimitShift);
        EXPECT_EQ(params.CoinbaseMaturity(), c.nMaturity);
        EXPECT_EQ(params.ModifierUpgradeBlock(), c.nModifierUpgradeBlock);
        EXPECT_EQ(params.SubsidyHalvingInterval(), c.nSubsidyHalving);
        EXPECT_EQ(params.EnforceBlockUpgradeMajority(), c.nEnforce);
        EXPECT_EQ(params.RejectBlockOutdatedMajority(), c.nReject);
        EXPECT_EQ(params.ToCheckBlockUpgradeMajority(), c.nToCheck);
        EXPECT_EQ(params.TargetTimespan(), c.nTimespan);
        EXPECT_EQ(params.TargetSpacing(), c.nSpacing);
        EXPECT_EQ(params.DefaultMinerThreads(), c.nMinerThreads);
        EXPECT_EQ(params.FixedSeeds().size(), c.nFixedSeeds);
        EXPECT_TRUE(params.DNSSeeds().empty());
        EXPECT_EQ(params.RequireRPCPassword(), c.fRPCPassword);
        EXPECT_EQ(params.MiningRequiresPeers(), c.fMiningPeers);
        EXPECT_EQ(params.AllowMinDifficultyBlocks(), c.fMinDifficulty);
        EXPECT_EQ(params.DefaultConsistencyChecks(), c.fConsistency);
        EXPECT_EQ(params.RequireStandard(), c.fStandard);
        EXPECT_EQ(params.MineBlocksOnDemand(), c.fOnDemand);
        EXPECT_EQ(params.TestnetToBeDeprecatedFieldRPC(), c.fTestnetField);
        EXPECT_FALSE(params.SkipProofOfWorkCheck());
        EXPECT_FALSE(params.HeadersFirstSyncingActive());
        EXPECT_EQ(params.PoolMaxTransactions(), c.nPoolMaxTransactions);
        EXPECT_EQ(params.StartMasternodePayments(), c.nStartMasternodePayments);
        // The regression-test and unit-test networks carry the tests' spork key; the test network none.
        EXPECT_EQ(params.SporkKey().empty(), c.network == CBaseChainParams::TESTNET);
        // The address is expected to be empty on the test and regression-test networks and present
        // on the other two.
        EXPECT_EQ(params.PoolCollateralAddress().empty(), !c.fOperatorKeys);
        // Shared by every network.
        EXPECT_EQ(params.MasternodeCollateral(), 1000);
        EXPECT_EQ(params.MaxReorganizationDepth(), 100);
        EXPECT_EQ(params.LastPOWBlock(), 4000);
        EXPECT_EQ(params.MasternodeCountDrift(), 20);
        EXPECT_EQ(params.MaxMoneyOut(), 6000000000000000LL);
        // 65 bytes starting with 0x04 is the form of an uncompressed public key: one marker byte
        // and two 32-byte coordinates.
        EXPECT_EQ(params.AlertKey().size(), 65u);
        EXPECT_EQ(params.AlertKey()[0], 0x04);
        // The test networks sign with a key whose private half the tests hold.
        if (c.network == CBaseChainParams::MAIN || c.network == CBaseChainParams::TESTNET)
            EXPECT_EQ(params.AlertKey(), Params(CBaseChainParams::MAIN).AlertKey());
        else
            EXPECT_NE(params.AlertKey(), Params(CBaseChainParams::MAIN).AlertKey());
        EXPECT_EQ(params.DevFeeAddress(), Params(CBaseChainParams::MAIN).DevFeeAddress());
    }
}

TEST_F(ChainParamsTest, GenesisBlocks)
{
    for (const NetworkCase& c : NetworkCases()) {
        SCOPED_TRACE(c.pszName);
        const CChainParams& params = Params(c.network);
        const CBlock& genesis = params.GenesisBlock();
        // The stored hash is compared with the literal here and with a fresh hash of the block on
        // the next line, so neither a stale constant nor a changed header can pass.
        EXPECT_EQ(params.HashGenesisBlock().GetHex(), c.pszGenesisHash);
        EXPECT_EQ(genesis.GetHash(), params.HashGenesisBlock());
        EXPECT_EQ(genesis.hashMerkleRoot.GetHex(), pszGenesisMerkleRoot);
        // Recomputes the root from the transactions. With a single transaction the root is simply
        // that transaction's hash.
        EXPECT_EQ(genesis.BuildMerkleTree(), genesis.hashMerkleRoot);
        EXPECT_EQ(genesis.nTime, c.nGenesisTime);
        EXPECT_EQ(genesis.nNonce, c.nGenesisNonce);
        EXPECT_EQ(genesis.nBits, 0x1e0ffff0u);
        EXPECT_EQ(genesis.nVersion, 1);
        EXPECT_EQ(genesis.hashPrevBlock, uint256());

        // The genesis block meets its own target (the node checks its proof of work too).
        uint256 target;
        target.SetCompact(genesis.nBits);
        EXPECT_LE(genesis.GetHash(), target);

        // An ASSERT, because the next line indexes vtx[0]; on failure the test ends and later
        // networks go unchecked.
        ASSERT_EQ(genesis.vtx.size(), 1u);
        const CTransaction& tx = genesis.vtx[0];
        EXPECT_TRUE(tx.IsCoinBase());
        EXPECT_EQ(tx.nVersion, 1);
        EXPECT_EQ(tx.nLockTime, 0u);
        EXPECT_EQ(tx.vin[0].nSequence, 0xFFFFFFFFu);
        ASSERT_EQ(tx.vout.size(), 1u);
        EXPECT_EQ(tx.vout[0].nValue, 5000000000LL);
        // The main network's alert key is expected on every network, even where the network's own
        // alert key differs. Using the local key would change the coinbase and with it the shared
        // merkle root.
        EXPECT_EQ(tx.vout[0].scriptPubKey, CScript() << Params(CBaseChainParams::MAIN).AlertKey() << OP_CHECKSIG);

        // Signature script: push FF FF 00 1D, push 04, push the 93-byte text.
        const CScript& sig = tx.vin[0].scriptSig;
        // ReadOp moves pc past one operation at a time, so the reads below must stay in script
        // order.
        CScript::const_iterator pc = sig.begin();
        opcodetype op;
        std::vector<unsigned char> vch;
        ASSERT_TRUE(sig.ReadOp(pc, op, &vch));
        // These are the little-endian bytes of 0x1d00ffff, which is not the block's own nBits.
        EXPECT_EQ(vch, ParseHex("ffff001d"));
        ASSERT_TRUE(sig.ReadOp(pc, op, &vch));
        // The 4 has to be pushed as a data byte. The opcode OP_4 would leave vch empty, and would
        // alter the transaction hash.
        EXPECT_EQ(vch, ParseHex("04"));
        ASSERT_TRUE(sig.ReadOp(pc, op, &vch));
        EXPECT_EQ(vch.size(), 93u);
        // Nothing may follow the third push.
        EXPECT_TRUE(pc == sig.end());
    }
}

TEST_F(ChainParamsTest, OperatorAddressesAreMainNetworkKeyHashes)
{
    // Decoding an address depends on the selected network's prefixes, so the selection has to come
    // before any address is built.
    SelectParams(CBaseChainParams::MAIN);
    for (const std::string& str : {Params().PoolCollateralAddress(), Params().DevFeeAddress()}) {
        SCOPED_TRACE(str);
        EXPECT_EQ(str.size(), 34u);
        CNorvaneAddress addr(str);
        CKeyID id;
        // Succeeds only for a key-hash address; one with the script prefix would be valid yet give
        // no key ID.
        EXPECT_TRUE(addr.GetKeyID(id));
    }
    // The spork key is kept as hex text, so 130 digits stand for 65 bytes. The alert key is
    // already raw bytes and needs no ParseHex below.
    EXPECT_EQ(Params().SporkKey().size(), 130u);
    // Length alone proves little; this also checks that the bytes decode to a point on the curve.
    EXPECT_TRUE(CPubKey(ParseHex(Params().SporkKey())).IsFullyValid());
    EXPECT_TRUE(CPubKey(Params().AlertKey()).IsFullyValid());

    // The developer address is main-only: on the test network it is no address at all.
    SelectParams(CBaseChainParams::TESTNET);
    EXPECT_FALSE(CNorvaneAddress(Params().DevFeeAddress()).IsValid());
}

TEST_F(ChainParamsTest, Selection)
{
    // In the failing row the network is a filler that is never compared, because fOk is false.
    const struct {
        std::vector<std::string> vArgs;
        bool fOk;
        CBaseChainParams::Network network;
    } cases[] = {
        {{}, true, CBaseChainParams::MAIN},
        {{"-testnet"}, true, CBaseChainParams::TESTNET},
        {{"-regtest"}, true, CBaseChainParams::REGTEST},
        {{"-testnet=0"}, true, CBaseChainParams::MAIN},
        {{"-testnet", "-regtest"}, false, CBaseChainParams::MAX_NETWORK_TYPES},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.vArgs.size() ? c.vArgs.back() : "none");
        // Each case starts from a network that no row expects to be chosen, so a selection that
        // did nothing can't be mistaken for a successful one.
        SelectParams(CBaseChainParams::UNITTEST);
        mapArgs.clear();
        mapMultiArgs.clear();
        for (const std::string& arg : c.vArgs) {
            // Splits at the first equals sign: "-testnet=0" gives key "-testnet" and value "0".
            // Without one, eq is npos and substr keeps the whole argument as the key.
            size_t eq = arg.find('=');
            mapArgs[arg.substr(0, eq)] = eq == std::string::npos ? "" : arg.substr(eq + 1);
        }
        EXPECT_EQ(SelectParamsFromCommandLine(), c.fOk);
        if (c.fOk) {
            EXPECT_EQ(Params().NetworkID(), c.network);
            // The base parameters are a separate selection that has to move together with the
            // chain parameters.
            EXPECT_EQ(BaseParams().NetworkID(), c.network);
        } else {
            EXPECT_EQ(Params().NetworkID(), CBaseChainParams::UNITTEST); // nothing selected
        }
    }
}

TEST_F(ChainParamsTest, ModifiableParamsChangeOnlyTheUnitTestNetwork)
{
    // Must come first: ModifiableParams stops the process when another network is selected.
    SelectParams(CBaseChainParams::UNITTEST);
    // The setters act on the same object that Params() returns, so their effect is visible at
    // once.
    CModifiableParams* mod = ModifiableParams();
    mod->setSubsidyHalvingInterval(77);
    mod->setEnforceBlockUpgradeMajority(11);
    mod->setRejectBlockOutdatedMajority(22);
    mod->setToCheckBlockUpgradeMajority(33);
    mod->setDefaultConsistencyChecks(false);
    mod->setAllowMinDifficultyBlocks(true);
    mod->setSkipProofOfWorkCheck(true);
    EXPECT_EQ(Params().SubsidyHalvingInterval(), 77);
    EXPECT_EQ(Params().EnforceBlockUpgradeMajority(), 11);
    EXPECT_EQ(Params().RejectBlockOutdatedMajority(), 22);
    EXPECT_EQ(Params().ToCheckBlockUpgradeMajority(), 33);
    EXPECT_FALSE(Params().DefaultConsistencyChecks());
    EXPECT_TRUE(Params().AllowMinDifficultyBlocks());
    EXPECT_TRUE(Params().SkipProofOfWorkCheck());
    const CChainParams& main = Params(CBaseChainParams::MAIN);
    EXPECT_EQ(main.SubsidyHalvingInterval(), 210000);
    EXPECT_FALSE(main.SkipProofOfWorkCheck());
    EXPECT_FALSE(main.AllowMinDifficultyBlocks());

    // The fixture restores the selection but not values inside the parameter object, so they are
    // put back by hand to the unit-test row of NetworkCases. Any setter added above needs its
    // counterpart here, and an ASSERT before this point could skip the restoration.
    mod->setSubsidyHalvingInterval(210000);
    mod->setEnforceBlockUpgradeMajority(750);
    mod->setRejectBlockOutdatedMajority(950);
    mod->setToCheckBlockUpgradeMajority(1000);
    mod->setDefaultConsistencyChecks(true);
    mod->setAllowMinDifficultyBlocks(false);
    mod->setSkipProofOfWorkCheck(false);
}

TEST_F(ChainParamsTest, ProgrammingErrorsStopTheProcess)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    // Any network except the unit-test one would do to trigger the first death. In the threadsafe
    // style the child process runs this test again from its start, so it makes this selection too.
    SelectParams(CBaseChainParams::MAIN);
    EXPECT_DEATH(ModifiableParams(), "unit-test network");
    EXPECT_DEATH(Params(CBaseChainParams::MAX_NETWORK_TYPES), "Unimplemented network");
}

TEST_F(ChainParamsTest, FixedSeedsLookOneToTwoWeeksOld)
{
    const int64_t nNow = 1700000000;
    SetMockTime(nNow);
    // An IPv4 address in IPv6-mapped form: ten zero bytes, ff ff, then the four address bytes
    // 192.0.2.1.
    const SeedSpec6 seed = {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 192, 0, 2, 1}, 14440};
    std::vector<CAddress> vSeeds;
    // Converting the same seed 64 times leaves time as the only thing that may vary, and makes it
    // practically impossible for all random ages to agree by chance.
    for (int i = 0; i < 64; i++)
        convertSeed6(vSeeds, &seed, 1);
    ASSERT_EQ(vSeeds.size(), 64u);
    bool fDiffer = false;
    for (const CAddress& addr : vSeeds) {
        EXPECT_EQ(addr.ToStringIPPort(), "192.0.2.1:14440");
        EXPECT_EQ(addr.nServices, (uint64_t)NODE_NETWORK);
        // The age must lie between 7 days (604800 seconds) and one second short of 14 days
        // (1209599), so with this clock nTime falls from 1698790401 to 1699395200.
        EXPECT_GE(nNow - (int64_t)addr.nTime, 604800);
        EXPECT_LE(nNow - (int64_t)addr.nTime, 1209599);
        // Becomes true once any entry differs from the first, which shows that the age is drawn
        // per conversion and isn't a constant.
        fDiffer |= addr.nTime != vSeeds[0].nTime;
    }
    EXPECT_TRUE(fDiffer);

    // An empty list would pass this loop; the expected count of 37 is checked in ValuesPerNetwork.
    for (const CAddress& addr : Params(CBaseChainParams::MAIN).FixedSeeds()) {
        EXPECT_TRUE(addr.IsIPv4());
        EXPECT_EQ(addr.GetPort(), 14440);
    }
}
