#ifndef TOLVA_CHAINPARAMSBASE_H
#define TOLVA_CHAINPARAMSBASE_H

#include <string>

/**
 * The few per-network facts needed before the full chain parameters: the network's identity,
 * its sub-directory of the data directory and its default RPC port.
 */
class CBaseChainParams
{
public:
    enum Network {
        MAIN,
        TESTNET,
        REGTEST,
        UNITTEST,

        MAX_NETWORK_TYPES // no network: both -testnet and -regtest were asked for
    };

    const std::string& DataDir() const { return strDataDir; }
    int RPCPort() const { return nRPCPort; }
    Network NetworkID() const { return networkID; }

protected:
    CBaseChainParams() {}

    int nRPCPort = 0;
    std::string strDataDir;
    Network networkID = MAIN;
};

/** The selected network's base parameters. Calling it before any selection stops the process. */
const CBaseChainParams& BaseParams();

/** Selects a network; a value other than the four networks stops the process. */
void SelectBaseParams(CBaseChainParams::Network network);

/** From -regtest and -testnet: both give MAX_NETWORK_TYPES, neither MAIN. */
CBaseChainParams::Network NetworkIdFromCommandLine();

/** Selects the network of the command line; false, selecting nothing, when both test networks were asked for. */
bool SelectBaseParamsFromCommandLine();

/** Whether a network has been selected. */
bool AreBaseParamsConfigured();

#endif // TOLVA_CHAINPARAMSBASE_H
