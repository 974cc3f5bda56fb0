#ifndef TOLVA_CHAINPARAMS_H
#define TOLVA_CHAINPARAMS_H

#include "amount.h"
#include "chainparamsbase.h"
#include "primitives/block.h"
#include "protocol.h"
#include "uint256.h"

#include <cstdint>
#include <string>
#include <vector>

/** A DNS seed: a display name and the host to resolve. */
struct CDNSSeedData {
    std::string name, host;
    CDNSSeedData(const std::string& strName, const std::string& strHost) : name(strName), host(strHost) {}
};

/** One built-in seed peer: 16 IPv6 address bytes (IPv4 in the mapped form) and a port. */
struct SeedSpec6 {
    uint8_t addr[16];
    uint16_t port;
};

/**
 * Everything that differs between the four networks: magic and port, the genesis block, address
 * prefixes, consensus constants, seeds, the operators' keys and behaviour switches. The objects
 * are built once and then only read, from any thread, without locks; only unit tests change the
 * unit-test object through ModifiableParams().
 */
namespace Checkpoints
{
struct CheckpointData;
}

class CChainParams
{
public:
    /** The network's checkpoint record (defined with the checkpoint tables, in the server library). */
    const Checkpoints::CheckpointData& Checkpoints() const;

    enum Base58Type {
        PUBKEY_ADDRESS,
        SCRIPT_ADDRESS,
        SECRET_KEY,     // BIP16
        EXT_PUBLIC_KEY, // BIP32
        EXT_SECRET_KEY, // BIP32
        EXT_COIN_TYPE,  // BIP44

        MAX_BASE58_TYPES
    };

    const uint256& HashGenesisBlock() const { return hashGenesisBlock; }
    /** The four bytes that open every peer message and every block record of the block files. */
    const unsigned char* MessageStart() const { return pchMessageStart; }
    const std::vector<unsigned char>& AlertKey() const { return vAlertPubKey; }
    int GetDefaultPort() const { return nDefaultPort; }
    /** In whole coins; callers multiply by COIN. */
    int MasternodeCollateral() const { return nMasternodeCollateral; }
    const uint256& ProofOfWorkLimit() const { return bnProofOfWorkLimit; }
    int MaxReorganizationDepth() const { return nMaxReorganizationDepth; }
    int SubsidyHalvingInterval() const { return nSubsidyHalvingInterval; }
    int EnforceBlockUpgradeMajority() const { return nEnforceBlockUpgradeMajority; }
    int RejectBlockOutdatedMajority() const { return nRejectBlockOutdatedMajority; }
    int ToCheckBlockUpgradeMajority() const { return nToCheckBlockUpgradeMajority; }
    int64_t TargetTimespan() const { return nTargetTimespan; }
    int64_t TargetSpacing() const { return nTargetSpacing; }
    int LastPOWBlock() const { return nLastPOWBlock; }
    int MasternodeCountDrift() const { return nMasternodeCountDrift; }
    int CoinbaseMaturity() const { return nMaturity; }
    int ModifierUpgradeBlock() const { return nModifierUpdateBlock; }
    CAmount MaxMoneyOut() const { return nMaxMoneyOut; }
    /** Miner threads for a negative request; 0 means one per hardware thread. */
    int DefaultMinerThreads() const { return nMinerThreads; }
    const CBlock& GenesisBlock() const { return genesis; }
    bool RequireRPCPassword() const { return fRequireRPCPassword; }
    bool MiningRequiresPeers() const { return fMiningRequiresPeers; }
    bool AllowMinDifficultyBlocks() const { return fAllowMinDifficultyBlocks; }
    /** Default of -checkmempool and -checkblockindex. */
    bool DefaultConsistencyChecks() const { return fDefaultConsistencyChecks; }
    bool RequireStandard() const { return fRequireStandard; }
    bool MineBlocksOnDemand() const { return fMineBlocksOnDemand; }
    bool SkipProofOfWorkCheck() const { return fSkipProofOfWorkCheck; }
    bool TestnetToBeDeprecatedFieldRPC() const { return fTestnetToBeDeprecatedFieldRPC; }
    bool HeadersFirstSyncingActive() const { return fHeadersFirstSyncingActive; }
    const std::vector<CDNSSeedData>& DNSSeeds() const { return vSeeds; }
    const std::vector<unsigned char>& Base58Prefix(Base58Type type) const { return base58Prefixes[type]; }
    const std::vector<CAddress>& FixedSeeds() const { return vFixedSeeds; }
    CBaseChainParams::Network NetworkID() const { return networkID; }
    const std::string& NetworkIDString() const { return strNetworkID; }
    int PoolMaxTransactions() const { return nPoolMaxTransactions; }
    /**
     * Hex of the public key that signs sporks: the operators' on the main network, none on the
     * test network, the tests' own on the regression-test and unit-test networks.
     */
    const std::string& SporkKey() const { return strSporkKey; }
    /** Collateral address handed to the mixing pool at start-up; empty on the test networks. */
    const std::string& PoolCollateralAddress() const { return strPoolCollateralAddress; }
    int64_t StartMasternodePayments() const { return nStartMasternodePayments; }
    /**
     * The developer-fee address, a main-network key-hash address on every network (on the test
     * networks it therefore does not decode, and the fee script is empty).
     */
    const std::string& DevFeeAddress() const { return strDevFeeAddress; }

protected:
    CChainParams() {}

    uint256 hashGenesisBlock;
    unsigned char pchMessageStart[4] = {0, 0, 0, 0};
    std::vector<unsigned char> vAlertPubKey;
    int nDefaultPort = 0;
    int nMasternodeCollateral = 0;
    uint256 bnProofOfWorkLimit;
    int nMaxReorganizationDepth = 0;
    int nSubsidyHalvingInterval = 0;
    int nEnforceBlockUpgradeMajority = 0;
    int nRejectBlockOutdatedMajority = 0;
    int nToCheckBlockUpgradeMajority = 0;
    int64_t nTargetTimespan = 0;
    int64_t nTargetSpacing = 0;
    int nLastPOWBlock = 0;
    int nMasternodeCountDrift = 0;
    int nMaturity = 0;
    int nModifierUpdateBlock = 0;
    CAmount nMaxMoneyOut = 0;
    int nMinerThreads = 0;
    std::vector<CDNSSeedData> vSeeds;
    std::vector<unsigned char> base58Prefixes[MAX_BASE58_TYPES];
    CBaseChainParams::Network networkID = CBaseChainParams::MAIN;
    std::string strNetworkID;
    CBlock genesis;
    std::vector<CAddress> vFixedSeeds;
    bool fRequireRPCPassword = false;
    bool fMiningRequiresPeers = false;
    bool fAllowMinDifficultyBlocks = false;
    bool fDefaultConsistencyChecks = false;
    bool fRequireStandard = false;
    bool fMineBlocksOnDemand = false;
    bool fSkipProofOfWorkCheck = false;
    bool fTestnetToBeDeprecatedFieldRPC = false;
    bool fHeadersFirstSyncingActive = false;
    int nPoolMaxTransactions = 0;
    std::string strSporkKey;
    std::string strPoolCollateralAddress;
    std::string strDevFeeAddress;
    int64_t nStartMasternodePayments = 0;
};

/**
 * The unit-test network's setters. Each overwrites one parameter of the unit-test object; reach
 * them only through ModifiableParams().
 */
class CModifiableParams
{
public:
    virtual void setSubsidyHalvingInterval(int anSubsidyHalvingInterval) = 0;
    virtual void setEnforceBlockUpgradeMajority(int anEnforceBlockUpgradeMajority) = 0;
    virtual void setRejectBlockOutdatedMajority(int anRejectBlockOutdatedMajority) = 0;
    virtual void setToCheckBlockUpgradeMajority(int anToCheckBlockUpgradeMajority) = 0;
    virtual void setDefaultConsistencyChecks(bool aDefaultConsistencyChecks) = 0;
    virtual void setAllowMinDifficultyBlocks(bool aAllowMinDifficultyBlocks) = 0;
    virtual void setSkipProofOfWorkCheck(bool aSkipProofOfWorkCheck) = 0;

protected:
    ~CModifiableParams() {}
};

/**
 * The genesis block of every network: one coinbase whose signature script pushes 486604799, 4
 * and the timestamp text, paying nGenesisReward to scriptOutput; the Merkle root is built.
 */
CBlock CreateGenesisBlock(const std::string& strTimestamp, const CScript& scriptOutput, uint32_t nTime, uint32_t nNonce,
                          uint32_t nBits, int32_t nVersion, const CAmount& nGenesisReward);

/** The genesis block with the shared timestamp text, reward and output script, for the given header values. */
CBlock CreateGenesisBlock(uint32_t nTime, uint32_t nNonce, uint32_t nBits, int32_t nVersion);

/**
 * Appends one CAddress per table entry (full-node services), each last seen one to two weeks ago
 * at random, so that seeds do not look fresher than addresses learned from peers.
 */
void convertSeed6(std::vector<CAddress>& vSeedsOut, const SeedSpec6* data, unsigned int count);

/** The selected network's parameters; calling it before a selection stops the process. */
const CChainParams& Params();

/** The parameters of one network; a value outside the four networks stops the process. */
CChainParams& Params(CBaseChainParams::Network network);

/** The unit-test setters; stops the process unless the unit-test network is selected. */
CModifiableParams* ModifiableParams();

/** Selects the base and chain parameters of one network. */
void SelectParams(CBaseChainParams::Network network);

/** Selects the network named by -testnet / -regtest; false, selecting nothing, when both are given. */
bool SelectParamsFromCommandLine();

#endif // TOLVA_CHAINPARAMS_H
