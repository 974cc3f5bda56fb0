#ifndef TOLVA_TEST_RPCWALLET_HARNESS_H
#define TOLVA_TEST_RPCWALLET_HARNESS_H

/**
 * A file-backed wallet on a harness chain, loaded as the node's wallet and reachable through the
 * command table, with the RPC timers running. Everything it changes (pwalletMain, the dispatch
 * hook, the timers, the unlock time, the fee rate, mock time, the options) is restored when it
 * ends; the wallet's database environment is closed before the chain's directory goes away.
 */

#include "db.h"
#include "pow.h"
#include "rpcserver.h"
#include "rpcwallet.h"
#include "script/standard.h"
#include "shutdown.h"
#include "test/chain_harness.h"
#include "test/rpc_call.h"
#include "test/test_tolva.h"
#include "util.h"
#include "utiltime.h"
#include "validationinterface.h"
#include "wallet.h"
#include "walletdb.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>

class RPCWalletChainTest : public ::testing::Test
{
protected:
    std::unique_ptr<CChainHarness> chain;
    CWallet* wallet = nullptr;

    static CCriticalSection* WalletLock() { return pwalletMain ? &pwalletMain->cs_wallet : nullptr; }

    void SetUp() override
    {
        mapArgsSaved = mapArgs;
        // A small pool keeps encryption, which replaces the pool, quick.
        mapArgs["-keypool"] = "5";
        payTxFeeSaved = payTxFee;
        chain.reset(new CChainHarness());

        wallet = new CWallet("wallet.dat");
        bool fFirstRun = false;
        ASSERT_EQ(wallet->LoadWallet(fFirstRun), WALLET_LOAD_OK);
        wallet->SetMaxVersion(FEATURE_LATEST);
        {
            LOCK(wallet->cs_wallet);
            wallet->TopUpKeyPool();
        }
        RegisterValidationInterface(wallet);

        pwalletSaved = pwalletMain;
        pwalletMain = wallet;
        pfnWalletLockSaved = pfnRPCWalletLock;
        pfnRPCWalletLock = &RPCWalletChainTest::WalletLock;
        RegisterWalletRPCCommands(tableRPC);
        StartRPCTimers();
    }

    void TearDown() override
    {
        // No relock may run on a wallet that is gone.
        StopRPCTimers();
        rpctest::ClearMempool();
        UnregisterValidationInterface(wallet);
        pfnRPCWalletLock = pfnWalletLockSaved;
        pwalletMain = pwalletSaved;
        delete wallet;
        wallet = nullptr;
        bitdb.Flush(true);
        bitdb.Close();
        chain.reset();
        nWalletUnlockTime = 0;
        payTxFee = payTxFeeSaved;
        fRequestShutdown = false;
        SetMockTime(0);
        mapArgs = mapArgsSaved;
    }

    /** Encrypts the wallet directly (the command would also request a shutdown); ends locked. */
    void Encrypt(const std::string& strPass = "correct horse")
    {
        ASSERT_TRUE(wallet->EncryptWallet(SecureString(strPass.c_str())));
        ASSERT_TRUE(wallet->IsLocked());
    }

    static CScript ScriptOf(const CTxDestination& dest) { return GetScriptForDestination(dest); }

    /** Mines a block with txs; its coinbase pays scriptCoinbase, or the harness's script when empty. */
    CBlock Mine(const std::vector<CMutableTransaction>& txs = {}, const CScript& scriptCoinbase = CScript())
    {
        CBlock block = chain->CreateBlock(txs);
        if (!scriptCoinbase.empty()) {
            CMutableTransaction coinbase(block.vtx[0]);
            coinbase.vout[0].scriptPubKey = scriptCoinbase;
            block.vtx[0] = CTransaction(coinbase);
            block.hashMerkleRoot = block.BuildMerkleTree();
            block.nNonce = 0;
            while (!CheckProofOfWork(block.GetHash(), block.nBits))
                block.nNonce++;
        }
        EXPECT_TRUE(chain->ProcessBlock(block));
        return block;
    }

    /** A new address of the wallet, labelled with strAccount. */
    CNorvaneAddress NewAddress(const std::string& strAccount = "")
    {
        CPubKey pubkey;
        EXPECT_TRUE(wallet->GetKeyFromPool(pubkey));
        wallet->SetAddressBook(pubkey.GetID(), strAccount, "receive");
        return CNorvaneAddress(pubkey.GetID());
    }

    /** Polls cond every 20 ms for at most nMillis; whether it came true. */
    static bool WaitFor(const std::function<bool()>& cond, int nMillis = 5000)
    {
        return WaitForCondition(cond, nMillis, 20);
    }

private:
    std::map<std::string, std::string> mapArgsSaved;
    CFeeRate payTxFeeSaved;
    CWallet* pwalletSaved = nullptr;
    CCriticalSection* (*pfnWalletLockSaved)() = nullptr;
};

#endif // TOLVA_TEST_RPCWALLET_HARNESS_H
