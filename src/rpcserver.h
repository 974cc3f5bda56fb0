#ifndef TOLVA_RPCSERVER_H
#define TOLVA_RPCSERVER_H

/**
 * The RPC command table and its dispatch, and the parameter, amount and error vocabulary of
 * every command handler.
 *
 * Every JSON-RPC call, from the HTTP server's workers or from the desktop console, ends in
 * CRPCTable::execute on tableRPC, which finds the command's row, applies the row's wallet
 * requirement and the node's safe mode, takes the locks the row asks for and calls its handler.
 * The table is filled before the server starts and is read-only afterwards, so lookups need no
 * lock and execute may run on any number of threads at once. Rows that are not lock-free run
 * with cs_main held, and, when they read the wallet, with the wallet's lock too while a wallet is
 * loaded (cs_main first).
 */

#include "amount.h"
#include "json/json_spirit_value.h"
#include "rpcprotocol.h"
#include "sync.h"
#include "uint256.h"

#include <boost/asio/ip/address.hpp>

#include <cstdint>
#include <functional>
#include <iostream>
#include <list>
#include <map>
#include <string>
#include <vector>

class CBlock;
class CBlockIndex;
class CKeyStore;
class CScript;
class CTransaction;

/**
 * A command handler: the positional parameters and the help flag in, the call's result out.
 * With the help flag set, or a parameter count the command does not accept, it throws
 * std::runtime_error whose text is the command's whole help text (first line: the synopsis).
 * A failure it recognises is thrown as a JSONRPCError object; any other std::exception may
 * escape and is reported as error -1.
 */
typedef json_spirit::Value (*RPCHandlerFn)(const json_spirit::Array& params, bool fHelp);

/** One row of the command table. */
class CRPCCommand
{
public:
    std::string category;
    std::string name;
    RPCHandlerFn pfnHandler;
    /** May run while safe mode is on. */
    bool fSafeModeAllowed;
    /** Runs without cs_main and the wallet lock; takes whatever locks it needs itself. */
    bool fLockFree;
    /** Exists only while a wallet is loaded. */
    bool fWalletOnly;
    /**
     * A row that is not lock-free also runs with the wallet's lock (while a wallet is loaded).
     * False for a handler that reads nothing of the wallet, which then waits for no wallet work;
     * every row that needs the wallet keeps it.
     */
    bool fWalletLock = true;
};

/**
 * The command table: command names, in plain byte order, to their rows. When a name occurs
 * twice among the rows, the later row wins. Rows must outlive the table.
 */
class CRPCTable
{
public:
    /** The table of the node's own rows, in their fixed order. */
    CRPCTable();
    /** The table of the given rows, in their order (for callers that bring their own rows). */
    CRPCTable(const CRPCCommand* pRows, size_t nRows);

    CRPCTable(const CRPCTable&) = delete;
    CRPCTable& operator=(const CRPCTable&) = delete;

    /**
     * Adds rows after those already there, with the same later-wins rule. For the layers above
     * the chain (the wallet's commands), during start-up, before any call is executed: not safe
     * while another thread reads the table.
     */
    void AppendCommands(const CRPCCommand* pRows, size_t nRows);

    /** The row of a command, or null when there is none. */
    const CRPCCommand* operator[](const std::string& name) const;

    /** Every command name, hidden and wallet ones too, in plain byte order. */
    std::vector<std::string> listCommands() const;

    /**
     * Runs one call: the method's row, its wallet requirement, safe mode and locks, then the
     * handler. Returns the handler's result; throws a JSONRPCError object on any failure.
     */
    json_spirit::Value execute(const std::string& method, const json_spirit::Array& params) const;

    /**
     * The help text of one command, or with an empty name the categorised list of all commands
     * (hidden rows and, without a wallet, wallet rows left out). Never throws for an unknown
     * name: the text then says so.
     */
    std::string help(const std::string& strCommand) const;

private:
    std::map<std::string, const CRPCCommand*> mapCommands;

    /** The handler under the locks its row asks for; other exceptions become JSONRPCError objects. */
    json_spirit::Value ExecuteLocked(const CRPCCommand* pcmd, CCriticalSection* pcsWallet,
                                     const json_spirit::Array& params) const;
};

/** The node's command table, built before main. */
extern CRPCTable tableRPC;

/**
 * How dispatch learns that the wallet file refused a write of the call, installed by the layer
 * that loads the wallet: the number of such failures of the calling thread's own writes so far,
 * and the user's message about the first of them after a given number (what failed and what to
 * do). A call during which its thread's number grows is answered with that message as an
 * RPCERR_DATABASE error instead of its result; failures of other threads' writes meanwhile do
 * not touch it. While either is null nothing is checked.
 */
extern unsigned int (*pfnRPCWalletFileFailureCount)();
extern std::string (*pfnRPCWalletFileFailureMessage)(unsigned int nSince);

/**
 * How dispatch reaches the wallet, installed by the layer that loads it: returns the loaded
 * wallet's lock (cs_wallet), or null while no wallet is loaded. While the hook itself is null
 * the node runs without a wallet.
 */
extern CCriticalSection* (*pfnRPCWalletLock)();

/**
 * For a handler: runs func on the calling thread once the dispatcher has let go of cs_main and
 * the wallet's lock, before the call's reply is made (also when the handler throws). Work that
 * must end before the reply but needs neither lock (a wait on the disk) then holds up no other
 * call. Outside a dispatched call func runs at once. func must not throw.
 */
void RPCRunAfterLocks(std::function<void()> func);

/** Whether a wallet is loaded, as dispatch and help see it. */
bool RPCWalletLoaded();

/**
 * Whether the calling thread runs a dispatched call that holds the wallet's lock through its
 * row: what a wallet hook may check before it reads the wallet for a command.
 */
bool RPCDispatchHoldsWalletLock();

/**
 * The loaded wallet's keys and redeem scripts, for the chain's commands that sign, build
 * multisignature scripts or describe addresses; installed by the layer that loads the wallet,
 * beside pfnRPCWalletLock. Read under the wallet's lock. While the hook or its answer is null
 * those commands work without a wallet.
 */
extern CKeyStore* (*pfnRPCWalletKeyStore)();
/** The installed wallet key store, or null. */
CKeyStore* RPCWalletKeyStore();
/**
 * Throws RPCERR_UNLOCK_NEEDED when the loaded wallet is locked or unlocked for mixing only;
 * installed with pfnRPCWalletKeyStore.
 */
extern void (*pfnRPCEnsureWalletIsUnlocked)();

/** What the node-status commands read of the wallet layer. */
struct CRPCWalletStatus {
    bool fWallet = false;
    int nWalletVersion = 0;
    CAmount nBalance = 0;
    /** The coins that reached the configured number of mixing rounds. */
    CAmount nAnonymizedBalance = 0;
    int64_t nKeyPoolOldest = 0;
    int nKeyPoolSize = 0;
    bool fCrypted = false;
    /** When a timed unlock ends; 0 while locked. */
    int64_t nUnlockedUntil = 0;
    /** The configured fee per 1000 bytes (also without a loaded wallet). */
    CAmount nPayTxFeePerK = 0;
    /** Seconds the last coin-stake search covered; 0 while not staking. */
    int64_t nLastCoinStakeSearchInterval = 0;
    /** The note on unlocking an encrypted wallet that help texts append; empty otherwise. */
    std::string strPassphraseHelp;
};
/**
 * Fills the wallet's part of the node status; installed by the layer that loads the wallet,
 * with pfnRPCWalletLock. Called under cs_main and, when a wallet is loaded, its lock. While the
 * hook is null the status reports no wallet.
 */
extern void (*pfnRPCWalletStatus)(CRPCWalletStatus& status);

/**
 * Runs func once, nSeconds from now, on the RPC timer thread, under a name: arming a name again
 * replaces its earlier function and time, which then never runs. Returns false, and schedules
 * nothing, while the timer thread is not running (before StartRPCTimers, after StopRPCTimers).
 */
[[nodiscard]] bool RPCRunLater(const std::string& name, std::function<void()> func, int64_t nSeconds);

/** Starts the timer thread; does nothing when it already runs. */
void StartRPCTimers();
/** Cancels every pending timer (their functions never run) and stops the thread. */
void StopRPCTimers();

// Values, parameters and errors.

/** An amount in quibs as a real number of coins. */
json_spirit::Value ValueFromAmount(const CAmount& amount);
/**
 * A JSON number of coins as quibs, rounded half away from zero. Throws RPCERR_TYPE "Invalid
 * amount" unless it lies above 0 and at most 21,000,000, and the result passes MoneyRange.
 */
CAmount AmountFromValue(const json_spirit::Value& value);

/**
 * The most characters a hex argument (a transaction, block, script or hash) may have: two a byte
 * of the largest block. A longer text is refused before it is read, so that no call's work grows
 * with a text beyond what any valid one holds.
 */
extern const size_t MAX_RPC_HEX_LENGTH;

/**
 * A hash parameter: any non-empty even-length hex text (its last 64 digits count). A value that
 * is not a string reads as the empty text. Throws RPCERR_INVALID_PARAMETER naming strName (also
 * for a text longer than MAX_RPC_HEX_LENGTH).
 */
uint256 ParseHashV(const json_spirit::Value& value, const std::string& strName);
/** ParseHashV of the object's member strKey (absent reads as null), named by the key. */
uint256 ParseHashO(const json_spirit::Object& obj, const std::string& strKey);
/** The bytes of a hex parameter; the same checks and errors as ParseHashV. */
std::vector<unsigned char> ParseHexV(const json_spirit::Value& value, const std::string& strName);
std::vector<unsigned char> ParseHexO(const json_spirit::Object& obj, const std::string& strKey);

/**
 * Tests the kinds of the positional parameters against vExpected, position by position, as far
 * as the shorter list goes; a null passes when fAllowNull. Throws RPCERR_TYPE.
 */
void RPCTypeCheck(const json_spirit::Array& params, const std::list<json_spirit::Value_type>& vExpected,
                  bool fAllowNull = false);
/**
 * Tests the kinds of an object's members (absent reads as null) in name order; without
 * fAllowNull a null member is missing. Throws RPCERR_TYPE.
 */
void RPCTypeCheck(const json_spirit::Object& obj, const std::map<std::string, json_spirit::Value_type>& mapExpected,
                  bool fAllowNull = false);

/** The command-line example line of a help text. */
std::string HelpExampleCli(const std::string& methodname, const std::string& args);
/** The JSON-RPC example line of a help text. */
std::string HelpExampleRpc(const std::string& methodname, const std::string& args);

// The JSON shapes of transactions, scripts and blocks (callers that pass a block or entry hold cs_main).

void ScriptPubKeyToJSON(const CScript& scriptPubKey, json_spirit::Object& out, bool fIncludeHex);
void TxToJSON(const CTransaction& tx, const uint256& hashBlock, json_spirit::Object& entry);
double GetDifficulty(const CBlockIndex* blockindex = nullptr);
json_spirit::Object blockToJSON(const CBlock& block, const CBlockIndex* blockindex, bool txDetails = false);
json_spirit::Object blockHeaderToJSON(const CBlock& block, const CBlockIndex* blockindex);

// Command handlers.

json_spirit::Value help(const json_spirit::Array& params, bool fHelp);
json_spirit::Value stop(const json_spirit::Array& params, bool fHelp);

json_spirit::Value getblockchaininfo(const json_spirit::Array& params, bool fHelp);
json_spirit::Value getbestblockhash(const json_spirit::Array& params, bool fHelp);
json_spirit::Value getblockcount(const json_spirit::Array& params, bool fHelp);
json_spirit::Value getblock(const json_spirit::Array& params, bool fHelp);
json_spirit::Value getblockhash(const json_spirit::Array& params, bool fHelp);
json_spirit::Value getblockheader(const json_spirit::Array& params, bool fHelp);
json_spirit::Value getchaintips(const json_spirit::Array& params, bool fHelp);
json_spirit::Value getdifficulty(const json_spirit::Array& params, bool fHelp);
json_spirit::Value gettxout(const json_spirit::Array& params, bool fHelp);
json_spirit::Value gettxoutsetinfo(const json_spirit::Array& params, bool fHelp);
json_spirit::Value verifychain(const json_spirit::Array& params, bool fHelp);
json_spirit::Value invalidateblock(const json_spirit::Array& params, bool fHelp);
json_spirit::Value reconsiderblock(const json_spirit::Array& params, bool fHelp);
json_spirit::Value getmempoolinfo(const json_spirit::Array& params, bool fHelp);
json_spirit::Value getrawmempool(const json_spirit::Array& params, bool fHelp);

json_spirit::Value getconnectioncount(const json_spirit::Array& params, bool fHelp);
json_spirit::Value ping(const json_spirit::Array& params, bool fHelp);
json_spirit::Value getpeerinfo(const json_spirit::Array& params, bool fHelp);
json_spirit::Value getnettotals(const json_spirit::Array& params, bool fHelp);
json_spirit::Value getnetworkinfo(const json_spirit::Array& params, bool fHelp);
json_spirit::Value addnode(const json_spirit::Array& params, bool fHelp);
json_spirit::Value getaddednodeinfo(const json_spirit::Array& params, bool fHelp);

json_spirit::Value getrawtransaction(const json_spirit::Array& params, bool fHelp);
json_spirit::Value createrawtransaction(const json_spirit::Array& params, bool fHelp);
json_spirit::Value decoderawtransaction(const json_spirit::Array& params, bool fHelp);
json_spirit::Value decodescript(const json_spirit::Array& params, bool fHelp);
json_spirit::Value signrawtransaction(const json_spirit::Array& params, bool fHelp);
json_spirit::Value sendrawtransaction(const json_spirit::Array& params, bool fHelp);

json_spirit::Value verifymessage(const json_spirit::Array& params, bool fHelp);
json_spirit::Value createmultisig(const json_spirit::Array& params, bool fHelp);
json_spirit::Value validateaddress(const json_spirit::Array& params, bool fHelp);
json_spirit::Value setmocktime(const json_spirit::Array& params, bool fHelp);
json_spirit::Value getinfo(const json_spirit::Array& params, bool fHelp);
json_spirit::Value mnsync(const json_spirit::Array& params, bool fHelp);
json_spirit::Value spork(const json_spirit::Array& params, bool fHelp);
/**
 * The m-of-n redeem script of createmultisig's two parameters (nrequired, keys). Throws
 * std::runtime_error naming the first check that fails.
 */
CScript _createmultisig_redeemScript(const json_spirit::Array& params);

// Server threads, listening and warm-up.
//
// StartRPCThreads and StopRPCThreads run on the core thread (start-up and shutdown) while no
// worker is running; everything else here may be called from any thread.
//

class AcceptedConnection;

/**
 * Starts the JSON-RPC server from the options (-rpcuser, -rpcpassword, -rpcallowip, -rpcbind,
 * -rpcport, -rpcssl and its files, -rpcthreads). On a configuration error (bad -rpcallowip or
 * -rpcbind, missing credentials on a network that needs them, -rpcthreads below 1, a TLS
 * certificate or key that is missing or unreadable, no endpoint listening) it shows the error
 * through uiInterface, requests shutdown and returns without starting a worker. Must not be
 * called while the server or the dummy worker runs.
 */
void StartRPCThreads();

/**
 * Stops the server or the dummy worker and joins its threads: clears the running flag, closes
 * the listening sockets, wakes connections that wait for their client, stops the named timers
 * (pending functions never run) and wakes block-change waiters. Does nothing when neither runs.
 */
void StopRPCThreads();

/**
 * Without a running server: starts one worker on a fresh I/O service and the named timers, and
 * sets the running flag, so that timers still fire. Does nothing when an I/O service exists.
 */
void StartDummyRPCThread();

/** Replaces the status text that calls receive (-28) while the node warms up. */
void SetRPCWarmupStatus(const std::string& newStatus);
/** Ends the warm-up; calling it a second time is a programming error. */
void SetRPCWarmupFinished();
/** Puts the server back into warm-up with this status (for tests). */
void SetRPCWarmupStarted(const std::string& newStatus);
/** Whether the node still warms up; the current status text goes to *statusOut when given. */
bool RPCIsInWarmup(std::string* statusOut = nullptr);

/** Whether the RPC I/O service runs (server or dummy worker); the named timers run alongside it. */
bool IsRPCRunning();

/** Whether a client at this address may connect: loopback always, else an -rpcallowip subnet. */
bool ClientAllowed(const boost::asio::ip::address& address);

/** Whether the request's "authorization" header carries exactly the configured Basic credentials. */
bool HTTPAuthorized(const std::map<std::string, std::string>& mapHeaders);

/**
 * Answers a JSON array of requests: one reply object per element, in order; errors become reply
 * objects too. Once the node's shutdown is requested, the calls not yet run are answered with
 * error -1 "Not run: the server is stopping". Returns the compact JSON array text and "\n".
 */
std::string JSONRPCExecBatch(json_spirit::Array vReq);

/**
 * At most this many connections from one client address are open at once. A newcomer from an
 * address at the cap takes the place of that address's connection that has waited longest for
 * a whole request; a connection whose request is being answered is never the one closed, and
 * only when all of them are is the newcomer closed. Room for a few hundred busy scripts on one
 * machine, few enough that one address cannot take every descriptor.
 */
static const int MAX_RPC_CONNECTIONS_PER_ADDRESS = 256;

/** The server's side of one accepted client connection, as a request's handler sees it. */
class AcceptedConnection
{
public:
    virtual ~AcceptedConnection() {}
    /**
     * The text stream the handler writes its whole reply to; the server sends it once the
     * handler returns (the request itself has been read already).
     */
    virtual std::iostream& stream() = 0;
    /**
     * The body of the reply whose header the handler has written to stream(): sent after that
     * header as it is, without another copy (by default appended to stream()).
     */
    virtual void setReplyBody(std::string&& strBody) { stream() << strBody << std::flush; }
    /** The client's IP address as text. */
    virtual std::string peer_address_to_string() const = 0;
    /** Ends the connection after the reply. */
    virtual void close() = 0;
};

/**
 * Serves a request whose URI begins with "/rest/" while -rest is set: writes the whole reply on
 * the connection and returns whether the connection may carry a further request (false after an
 * error reply). fKeepAlive is the connection's keep-alive decision. Runs on RPC workers, several
 * at once, once the whole request has arrived; REST takes no credentials.
 */
typedef bool (*RPCRESTHandler)(AcceptedConnection* conn, const std::string& strURI,
                               const std::map<std::string, std::string>& mapHeaders, bool fKeepAlive);

/**
 * Installs the REST entry (null removes it); call before StartRPCThreads. Without one, "/rest/"
 * URIs are answered 404 as when -rest is off.
 */
void SetRPCRESTHandler(RPCRESTHandler handler);

/**
 * The longest a client may take to send one whole request (request line, headers and body; on a
 * kept-alive connection the wait for it included), and to take one reply; then its connection is
 * closed. No worker waits for a client meanwhile. 30 seconds unless changed; for tests.
 */
void SetRPCRequestTimeout(int64_t nMilliseconds);

/** The cap of open connections per client address: MAX_RPC_CONNECTIONS_PER_ADDRESS unless changed; for tests. */
void SetRPCConnectionsPerAddress(int nConnections);

#endif // TOLVA_RPCSERVER_H
