/*
 * Builds the fixed settings of four networks and keeps the pointer that says which one is current.
 * Test starts from a complete main object, regression test from a complete test object and unit
 * test from main, so each constructor restates only what differs. A constructor that sets or
 * alters the genesis block hashes it again and stops the process on a mismatch. An object is built
 * when its accessor is first called. SelectParams must run before Params() without an argument,
 * and ModifiableParams works only while the unit-test network is selected.
 */
#include "chainparams.h"

#include "random.h"
#include "util.h"
#include "utilstrencodings.h"
#include "utiltime.h"

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <netinet/in.h>

namespace
{
#include "chainparamsseeds.h"

// The operators' values. Only public keys and addresses are built in.
const char* const pszGenesisTimestamp =
    "07 Jun 2018 - Tolva opens its ledger: a proof-of-stake coin guarded by masternodes starts now";
// CreateGenesisBlock also writes this key into the genesis output. Changing it changes the Merkle
// root and the genesis hash, so CheckGenesis would then stop the process.
const char* const pszAlertPubKey =
    "04912842fe50b86101368035c411960da52cc18679d2bb11b7227fa02d33aa99934cb74326c89e86b5150b0da41b465637c4e133c5c9"
    "d254fe12b3c4dbecd6d688";
// The regression-test and unit-test networks carry a key of their own, so that tests can sign
// alerts; its private half lives only in the tests.
const char* const pszTestAlertPubKey =
    "04e9301c86ca78e7d3e9ba744bc9a1480f630e4cc1ca2f2865956ee81190c63d80431e044e071d99b2b85523c20f92a3bf6819e2bfe2"
    "4957e8a7e160ae4d338418";
// Likewise a spork key for those networks, so that tests can switch every spork.
const char* const pszTestSporkPubKey =
    "04cab886f673c5e15ded820bb974a2b70ec09ecd23a6d08a4e75330ffbd9a142de5d2060c240bb58d690a87bb29b6a912670fc355bc3"
    "16a928469650b627c8494b";
const char* const pszSporkPubKey =
    "04b14108fe44fe4d9fd54b196b145cd1d99a7e1048094ea6611ebb885da97fc6a760ed8e03af57616acb59fe3c0e10062ac393b2fe5e1d"
    "33868c088a5b855dd6d0";
const char* const pszPoolCollateralAddress = "MQuaB4oy1RAnHALQnTryqWnmKGh8nLxNhf";
const char* const pszDevFeeAddress = "MVUGvWsAXZgVW2RAXrcxpACqvVtXFkgPwm";

const CAmount nGenesisReward = 50 * COIN;
// Compact form of a target: 0x0ffff0 followed by 27 zero bytes, that is 0x00000ffff0... in 256
// bits. It lies just below main's limit of ~uint256(0) >> 20, and the three expected genesis
// hashes lie under it.
const uint32_t nGenesisBits = 0x1e0ffff0;

// Being [[noreturn]] lets Params(network) end its switch here without a return value. Unlike an
// assert, abort does not depend on NDEBUG.
[[noreturn]] void ProgrammingError(const char* pszWhat)
{
    std::fprintf(stderr, "%s\n", pszWhat);
    std::abort();
}

/** A network whose built genesis block is not the one it expects cannot join its chain. */
void CheckGenesis(const std::string& strNetwork, const CBlock& genesis, const uint256& hashGenesis,
                  const char* pszExpectedHash, const char* pszExpectedMerkleRoot)
{
    bool fHashOk = hashGenesis == uint256(pszExpectedHash);
    // A null root skips this half. Test and regression test use that: they keep main's
    // transaction, whose root the main constructor has already checked, and the header hash covers
    // the root anyway.
    bool fRootOk = !pszExpectedMerkleRoot || genesis.hashMerkleRoot == uint256(pszExpectedMerkleRoot);
    if (fHashOk && fRootOk)
        return;
    std::fprintf(stderr, "%s genesis block mismatch: hash %s, merkle root %s, nonce %u\n", strNetwork.c_str(),
                 hashGenesis.GetHex().c_str(), genesis.hashMerkleRoot.GetHex().c_str(), genesis.nNonce);
    std::abort();
}
} // namespace

CBlock CreateGenesisBlock(const std::string& strTimestamp, const CScript& scriptOutput, uint32_t nTime, uint32_t nNonce,
                          uint32_t nBits, int32_t nVersion, const CAmount& nGenesisRewardIn)
{
    CMutableTransaction txNew;
    txNew.nVersion = 1;
    txNew.nLockTime = 0;
    txNew.vin.resize(1);
    txNew.vout.resize(1);
    // CScriptNum(4) is pushed as a data byte, whereas a plain 4 would become the opcode OP_4.
    // These bytes feed the transaction hash and through it the genesis hash.
    txNew.vin[0].scriptSig = CScript() << 486604799 << CScriptNum(4)
                                       << std::vector<unsigned char>(strTimestamp.begin(), strTimestamp.end());
    txNew.vout[0].nValue = nGenesisRewardIn;
    txNew.vout[0].scriptPubKey = scriptOutput;

    CBlock genesis;
    genesis.vtx.push_back(txNew);
    genesis.hashPrevBlock = uint256();
    genesis.nVersion = nVersion;
    genesis.nTime = nTime;
    genesis.nBits = nBits;
    genesis.nNonce = nNonce;
    // Comes after the transaction is in vtx, because the root is computed from it, and before any
    // GetHash, because the header hash includes the root.
    genesis.hashMerkleRoot = genesis.BuildMerkleTree();
    return genesis;
}

CBlock CreateGenesisBlock(uint32_t nTime, uint32_t nNonce, uint32_t nBits, int32_t nVersion)
{
    const CScript scriptOutput = CScript() << ParseHex(pszAlertPubKey) << OP_CHECKSIG;
    return CreateGenesisBlock(pszGenesisTimestamp, scriptOutput, nTime, nNonce, nBits, nVersion, nGenesisReward);
}

void convertSeed6(std::vector<CAddress>& vSeedsOut, const SeedSpec6* data, unsigned int count)
{
    // Seeds look one to two weeks old, so that addresses learned from peers come first.
    const int64_t nOneWeek = 7 * 24 * 60 * 60;
    for (unsigned int i = 0; i < count; i++) {
        struct in6_addr ip;
        std::memcpy(&ip, data[i].addr, sizeof(ip));
        CAddress addr(CService(ip, data[i].port), NODE_NETWORK);
        // GetRand(604800) gives 0 to 604799, so the age runs from 604800 to 1209599 seconds and is
        // never under a week.
        addr.nTime = static_cast<unsigned int>(GetTime() - static_cast<int64_t>(GetRand(nOneWeek)) - nOneWeek);
        vSeedsOut.push_back(addr);
    }
}

namespace
{
// The base of the other three networks' classes: a value set here holds for them too unless their
// constructors replace it, so a change to main has to be checked against each of them.
class CMainParams : public CChainParams
{
public:
    CMainParams()
    {
        networkID = CBaseChainParams::MAIN;
        strNetworkID = "main";
        pchMessageStart[0] = 0x94;
        pchMessageStart[1] = 0x04;
        pchMessageStart[2] = 0x15;
        pchMessageStart[3] = 0x14;
        vAlertPubKey = ParseHex(pszAlertPubKey);
        nDefaultPort = 14440;
        nMasternodeCollateral = 1000;
        bnProofOfWorkLimit = ~uint256(0) >> 20;
        nMaxReorganizationDepth = 100;
        nSubsidyHalvingInterval = 210000;
        // This count and the next are to be reached within the newest nToCheckBlockUpgradeMajority
        // blocks. IsSuperMajority can never meet a count above that window, so the three values
        // have to be changed together.
        nEnforceBlockUpgradeMajority = 750;
        nRejectBlockOutdatedMajority = 950;
        nToCheckBlockUpgradeMajority = 1000;
        nMinerThreads = 0;
        nTargetTimespan = 1 * 24 * 60 * 60;
        nTargetSpacing = 5 * 60;
        nLastPOWBlock = 4000;
        nMasternodeCountDrift = 20;
        nMaturity = 15;
        nModifierUpdateBlock = 1;
        nMaxMoneyOut = 60000000 * COIN;

        // Time and nonce belong together: the nonce suits this exact header. Any change to these
        // inputs needs a newly found nonce and new expected values in the check.
        genesis = CreateGenesisBlock(1528382296, 214391, nGenesisBits, 1);
        hashGenesisBlock = genesis.GetHash();
        CheckGenesis(strNetworkID, genesis, hashGenesisBlock,
                     "0x00000fd37b1af81f7927b9ef94d0deb0b5187ed1290183925b97fdda82e0117a",
                     "0x62186bcfc99949832c37590adddfa2c57722737909c407f443afc31dd3fe418d");

        vSeeds.clear();

        // The version byte shapes the first character of an encoded address; 50 gives the M that
        // both built-in main addresses start with.
        base58Prefixes[PUBKEY_ADDRESS] = std::vector<unsigned char>(1, 50);
        base58Prefixes[SCRIPT_ADDRESS] = std::vector<unsigned char>(1, 18);
        base58Prefixes[SECRET_KEY] = std::vector<unsigned char>(1, 110);
        base58Prefixes[EXT_PUBLIC_KEY] = {0x04, 0x88, 0xB2, 0x1E};
        base58Prefixes[EXT_SECRET_KEY] = {0x04, 0x88, 0xAD, 0xE4};
        // The high bit marks a hardened derivation step, leaving coin type 0x6D, or 109. Test and
        // regression test use type 1.
        base58Prefixes[EXT_COIN_TYPE] = {0x80, 0x00, 0x00, 0x6D};

        // The sizeof quotient counts elements only because pnSeed6_main is an array; a pointer
        // would give a wrong count.
        convertSeed6(vFixedSeeds, pnSeed6_main, sizeof(pnSeed6_main) / sizeof(pnSeed6_main[0]));

        fRequireRPCPassword = true;
        fMiningRequiresPeers = true;
        fAllowMinDifficultyBlocks = false;
        fDefaultConsistencyChecks = false;
        fRequireStandard = true;
        fMineBlocksOnDemand = false;
        fSkipProofOfWorkCheck = false;
        fTestnetToBeDeprecatedFieldRPC = false;
        fHeadersFirstSyncingActive = false;

        nPoolMaxTransactions = 3;
        strSporkKey = pszSporkPubKey;
        strPoolCollateralAddress = pszPoolCollateralAddress;
        strDevFeeAddress = pszDevFeeAddress;
        nStartMasternodePayments = 1524163745;
    }
};

// CMainParams() runs first, with its own genesis check, so a stale main value stops this network
// too. What is not restated here, such as the collateral, halving interval, proof-of-work limit
// and alert key, stays as on main.
class CTestNetParams : public CMainParams
{
public:
    CTestNetParams()
    {
        networkID = CBaseChainParams::TESTNET;
        strNetworkID = "test";
        pchMessageStart[0] = 0x64;
        pchMessageStart[1] = 0x44;
        pchMessageStart[2] = 0x65;
        pchMessageStart[3] = 0x54;
        nDefaultPort = 14444;
        nEnforceBlockUpgradeMajority = 51;
        nRejectBlockOutdatedMajority = 75;
        nToCheckBlockUpgradeMajority = 100;
        nMinerThreads = 0;
        nTargetTimespan = 1 * 60;
        nTargetSpacing = 2 * 60;
        nLastPOWBlock = 4000;
        nMaturity = 25;
        nMasternodeCountDrift = 20;
        nModifierUpdateBlock = 51197;

        // Only time and nonce change, so the Merkle root stays main's. hashGenesisBlock still
        // holds main's hash until it is computed again below.
        genesis.nTime = 1524775164;
        genesis.nNonce = 615728;
        hashGenesisBlock = genesis.GetHash();
        CheckGenesis(strNetworkID, genesis, hashGenesisBlock,
                     "0x00000b23e5c424372c8929b0e7fae420cd3384cd7a1bf205e4316b57ec166f0e", nullptr);

        // Drops the seeds that main's constructor loaded; otherwise this network would start with
        // main-network peers.
        vFixedSeeds.clear();
        vSeeds.clear();

        base58Prefixes[PUBKEY_ADDRESS] = std::vector<unsigned char>(1, 110);
        base58Prefixes[SCRIPT_ADDRESS] = std::vector<unsigned char>(1, 22);
        base58Prefixes[SECRET_KEY] = std::vector<unsigned char>(1, 193);
        base58Prefixes[EXT_PUBLIC_KEY] = {0x3A, 0x80, 0x61, 0xA0};
        base58Prefixes[EXT_SECRET_KEY] = {0x3A, 0x80, 0x58, 0x37};
        base58Prefixes[EXT_COIN_TYPE] = {0x80, 0x00, 0x00, 0x01};

        fRequireRPCPassword = true;
        fMiningRequiresPeers = true;
        fAllowMinDifficultyBlocks = true;
        fDefaultConsistencyChecks = false;
        fRequireStandard = false;
        fMineBlocksOnDemand = false;
        fTestnetToBeDeprecatedFieldRPC = true;

        nPoolMaxTransactions = 2;
        strSporkKey = "";
        strPoolCollateralAddress = "";
        nStartMasternodePayments = 1510272000;
    }
};

// Two constructors run before this one, so three genesis checks must pass before the object
// exists. Address prefixes, maturity and the pool's transaction limit come from the test network.
class CRegTestParams : public CTestNetParams
{
public:
    CRegTestParams()
    {
        networkID = CBaseChainParams::REGTEST;
        strNetworkID = "regtest";
        vAlertPubKey = ParseHex(pszTestAlertPubKey);
        strSporkKey = pszTestSporkPubKey;
        pchMessageStart[0] = 0x14;
        pchMessageStart[1] = 0x54;
        pchMessageStart[2] = 0x95;
        pchMessageStart[3] = 0x64;
        nSubsidyHalvingInterval = 150;
        // Goes back to main's counts and window, replacing the test network's 51, 75 and 100.
        nEnforceBlockUpgradeMajority = 750;
        nRejectBlockOutdatedMajority = 950;
        nToCheckBlockUpgradeMajority = 1000;
        nMinerThreads = 1;
        nTargetTimespan = 24 * 60 * 60;
        nTargetSpacing = 1 * 60;
        // Only the top bit must be zero, so about every second hash meets this limit. The genesis
        // block keeps its stricter nGenesisBits.
        bnProofOfWorkLimit = ~uint256(0) >> 1;
        nDefaultPort = 55700;

        genesis.nTime = 1524766171;
        genesis.nNonce = 352383;
        hashGenesisBlock = genesis.GetHash();
        CheckGenesis(strNetworkID, genesis, hashGenesisBlock,
                     "0x00000934c4bb51a7ed915fdc233f5dad2299cb619e50b5c0dec76cbb7a11f686", nullptr);

        vFixedSeeds.clear();
        vSeeds.clear();

        fRequireRPCPassword = false;
        fMiningRequiresPeers = false;
        fAllowMinDifficultyBlocks = true;
        fDefaultConsistencyChecks = true;
        fRequireStandard = false;
        fMineBlocksOnDemand = true;
        fTestnetToBeDeprecatedFieldRPC = false;
    }
};

// Leaves genesis alone, so its hash and the check already made are main's, as are the message
// start bytes and address prefixes. CModifiableParams contributes the setter interface that
// ModifiableParams hands out.
class CUnitTestParams : public CMainParams, public CModifiableParams
{
public:
    CUnitTestParams()
    {
        networkID = CBaseChainParams::UNITTEST;
        strNetworkID = "unittest";
        vAlertPubKey = ParseHex(pszTestAlertPubKey);
        strSporkKey = pszTestSporkPubKey;
        nDefaultPort = 51478;

        vFixedSeeds.clear();
        vSeeds.clear();

        fRequireRPCPassword = false;
        fMiningRequiresPeers = false;
        fDefaultConsistencyChecks = true;
        fAllowMinDifficultyBlocks = false;
        fMineBlocksOnDemand = true;
    }

    // The setters change the one shared object. Selecting a network again does not rebuild it, so
    // a test has to put old values back itself.
    void setSubsidyHalvingInterval(int anSubsidyHalvingInterval) override
    {
        nSubsidyHalvingInterval = anSubsidyHalvingInterval;
    }
    void setEnforceBlockUpgradeMajority(int anEnforceBlockUpgradeMajority) override
    {
        nEnforceBlockUpgradeMajority = anEnforceBlockUpgradeMajority;
    }
    void setRejectBlockOutdatedMajority(int anRejectBlockOutdatedMajority) override
    {
        nRejectBlockOutdatedMajority = anRejectBlockOutdatedMajority;
    }
    void setToCheckBlockUpgradeMajority(int anToCheckBlockUpgradeMajority) override
    {
        nToCheckBlockUpgradeMajority = anToCheckBlockUpgradeMajority;
    }
    void setDefaultConsistencyChecks(bool afDefaultConsistencyChecks) override
    {
        fDefaultConsistencyChecks = afDefaultConsistencyChecks;
    }
    void setAllowMinDifficultyBlocks(bool afAllowMinDifficultyBlocks) override
    {
        fAllowMinDifficultyBlocks = afAllowMinDifficultyBlocks;
    }
    void setSkipProofOfWorkCheck(bool afSkipProofOfWorkCheck) override
    {
        fSkipProofOfWorkCheck = afSkipProofOfWorkCheck;
    }
};

// Built on first use rather than at load time, so that a binary linking these parameters still
// starts (and can run the genesis miner) when an expected genesis value is stale; the check
// itself runs before any caller sees the object. Construction is thread-safe.
CMainParams& MainParams()
{
    static CMainParams params;
    return params;
}

CTestNetParams& TestNetParams()
{
    static CTestNetParams params;
    return params;
}

CRegTestParams& RegTestParams()
{
    static CRegTestParams params;
    return params;
}

CUnitTestParams& UnitTestParams()
{
    static CUnitTestParams params;
    return params;
}

// Selected on the start-up thread before any other thread exists; only unit tests reselect.
CChainParams* pCurrentParams = nullptr;
} // namespace

// The reference is to a static object, so it stays valid after another network is selected, but
// then no longer describes the current one.
const CChainParams& Params()
{
    if (!pCurrentParams) ProgrammingError("Params() called before a network was selected");
    return *pCurrentParams;
}

CChainParams& Params(CBaseChainParams::Network network)
{
    switch (network) {
    case CBaseChainParams::MAIN: return MainParams();
    case CBaseChainParams::TESTNET: return TestNetParams();
    case CBaseChainParams::REGTEST: return RegTestParams();
    case CBaseChainParams::UNITTEST: return UnitTestParams();
    default: ProgrammingError("Unimplemented network");
    }
}

CModifiableParams* ModifiableParams()
{
    // The cast makes both sides CChainParams pointers; the pointer returned below refers to
    // another base of the same object. Before any selection pCurrentParams is null, so this stops
    // as well. The comparison itself builds the unit-test object if needed.
    if (pCurrentParams != static_cast<CChainParams*>(&UnitTestParams()))
        ProgrammingError("ModifiableParams() called outside the unit-test network");
    return &UnitTestParams();
}

void SelectParams(CBaseChainParams::Network network)
{
    SelectBaseParams(network);
    // Params(network) finishes building before the pointer changes, so the pointer never refers to
    // a half-built object.
    pCurrentParams = &Params(network);
}

bool SelectParamsFromCommandLine()
{
    CBaseChainParams::Network network = NetworkIdFromCommandLine();
    // MAX_NETWORK_TYPES is the answer for no network. Nothing is selected then and an earlier
    // selection stays, so the caller must test the result before relying on Params().
    if (network == CBaseChainParams::MAX_NETWORK_TYPES)
        return false;
    SelectParams(network);
    return true;
}
