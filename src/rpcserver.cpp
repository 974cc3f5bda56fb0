#include "rpcserver.h"

#include "base58.h"
#include "blockcheck.h"
#include "json/json_spirit_reader.h"
#include "json/json_spirit_writer.h"
#include "chainparams.h"
#include "chainparamsbase.h"
#include "main.h"
#include "netbase.h"
#include "random.h"
#include "shutdown.h"
#include "txverify.h"
#include "ui_interface.h"
#include "util.h"
#include "utilstrencodings.h"
#include "utiltime.h"
#include "warnings.h"

#include <boost/algorithm/string.hpp>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/filesystem.hpp>
#include <boost/thread.hpp>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <openssl/crypto.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

using namespace json_spirit;

CCriticalSection* (*pfnRPCWalletLock)() = nullptr;
void (*pfnRPCWalletStatus)(CRPCWalletStatus& status) = nullptr;

bool RPCWalletLoaded()
{
    return pfnRPCWalletLock != nullptr && pfnRPCWalletLock() != nullptr;
}

namespace {
/** Dispatched calls on this thread that hold the wallet's lock through their row. */
thread_local int nDispatchWalletHolds = 0;

/** Counts a call's hold of the wallet's lock for as long as it lives. */
class CDispatchWalletHold
{
public:
    CDispatchWalletHold() { ++nDispatchWalletHolds; }
    ~CDispatchWalletHold() { --nDispatchWalletHolds; }
    CDispatchWalletHold(const CDispatchWalletHold&) = delete;
    CDispatchWalletHold& operator=(const CDispatchWalletHold&) = delete;
};
} // namespace

bool RPCDispatchHoldsWalletLock()
{
    return nDispatchWalletHolds > 0;
}

Value help(const Array& params, bool fHelp)
{
    if (fHelp || params.size() > 1)
        throw std::runtime_error(
            "help ( \"command\" )\n"
            "\nList all commands, or get help for a specified command.\n"
            "\nArguments:\n"
            "1. \"command\"     (string, optional) The command to get help on\n"
            "\nResult:\n"
            "\"text\"     (string) The help text\n");

    std::string strCommand;
    if (params.size() > 0)
        strCommand = params[0].get_str();
    return tableRPC.help(strCommand);
}

Value stop(const Array& params, bool fHelp)
{
    if (fHelp || params.size() > 1)
        throw std::runtime_error(
            "stop\n"
            "\nStop TLX server.");
    // Only a request: the reply goes out before the node stops.
    StartShutdown();
    return "TLX server stopping";
}

// The node's rows, in their fixed order (the order decides which of two rows of one name wins).
// Commands stand at their place in this order as their handlers are written.
static const CRPCCommand vRPCCommands[] = {
    //  category       name                  handler              safe   lock-free  wallet  (wallet lock)
    // Overall control.
    {"control", "help", &help, true, true, false},
    {"control", "getinfo", &getinfo, true, false, false},
    {"control", "stop", &stop, true, true, false},

    // Block chain.
    {"blockchain", "getblockchaininfo", &getblockchaininfo, true, false, false, false},
    {"blockchain", "getbestblockhash", &getbestblockhash, true, false, false, false},
    {"blockchain", "getblockcount", &getblockcount, true, true, false},
    {"blockchain", "getblock", &getblock, true, false, false, false},
    {"blockchain", "getblockhash", &getblockhash, true, false, false, false},
    {"blockchain", "getblockheader", &getblockheader, false, false, false, false},
    {"blockchain", "getchaintips", &getchaintips, true, false, false, false},
    {"blockchain", "getdifficulty", &getdifficulty, true, false, false, false},
    {"blockchain", "getmempoolinfo", &getmempoolinfo, true, true, false},
    {"blockchain", "getrawmempool", &getrawmempool, true, false, false, false},
    {"blockchain", "gettxout", &gettxout, true, false, false, false},
    {"blockchain", "gettxoutsetinfo", &gettxoutsetinfo, true, false, false, false},
    {"blockchain", "verifychain", &verifychain, true, false, false, false},
    {"blockchain", "invalidateblock", &invalidateblock, true, true, false},
    {"blockchain", "reconsiderblock", &reconsiderblock, true, true, false},

    // P2P networking.
    {"network", "getnetworkinfo", &getnetworkinfo, true, false, false, false},
    {"network", "addnode", &addnode, true, true, false},
    {"network", "getaddednodeinfo", &getaddednodeinfo, true, true, false},
    {"network", "getconnectioncount", &getconnectioncount, true, false, false, false},
    {"network", "getnettotals", &getnettotals, true, true, false},
    {"network", "getpeerinfo", &getpeerinfo, true, false, false, false},
    {"network", "ping", &ping, true, false, false, false},

    // Raw transactions.
    {"rawtransactions", "createrawtransaction", &createrawtransaction, true, false, false, false},
    {"rawtransactions", "decoderawtransaction", &decoderawtransaction, true, false, false, false},
    {"rawtransactions", "decodescript", &decodescript, true, false, false, false},
    {"rawtransactions", "getrawtransaction", &getrawtransaction, true, false, false, false},
    {"rawtransactions", "sendrawtransaction", &sendrawtransaction, false, false, false, false},
    {"rawtransactions", "signrawtransaction", &signrawtransaction, false, false, false},

    // The network's own services.
    {"tolva", "mnsync", &mnsync, true, true, false},
    {"tolva", "spork", &spork, true, true, false},

    // Utilities.
    {"util", "createmultisig", &createmultisig, true, true, false},
    {"util", "validateaddress", &validateaddress, true, false, false},
    {"util", "verifymessage", &verifymessage, true, false, false, false},

    // Not shown in help.
    {"hidden", "invalidateblock", &invalidateblock, true, true, false},
    {"hidden", "reconsiderblock", &reconsiderblock, true, true, false},
    {"hidden", "setmocktime", &setmocktime, true, false, false, false},

};

CRPCTable::CRPCTable() : CRPCTable(vRPCCommands, sizeof(vRPCCommands) / sizeof(vRPCCommands[0])) {}

CRPCTable::CRPCTable(const CRPCCommand* pRows, size_t nRows)
{
    AppendCommands(pRows, nRows);
}

void CRPCTable::AppendCommands(const CRPCCommand* pRows, size_t nRows)
{
    for (size_t i = 0; i < nRows; i++)
        mapCommands[pRows[i].name] = &pRows[i];
}

const CRPCCommand* CRPCTable::operator[](const std::string& name) const
{
    const auto it = mapCommands.find(name);
    if (it == mapCommands.end())
        return nullptr;
    return it->second;
}

std::vector<std::string> CRPCTable::listCommands() const
{
    std::vector<std::string> vNames;
    vNames.reserve(mapCommands.size());
    for (const auto& entry : mapCommands)
        vNames.push_back(entry.first);
    return vNames;
}

std::string CRPCTable::help(const std::string& strCommand) const
{
    const bool fWallet = RPCWalletLoaded();
    std::vector<std::pair<std::string, const CRPCCommand*>> vCommands;
    for (const auto& entry : mapCommands)
        vCommands.push_back(std::make_pair(entry.second->category + entry.first, entry.second));
    std::sort(vCommands.begin(), vCommands.end());

    std::string strRet;
    std::string strCategory;
    std::set<RPCHandlerFn> setDone;
    for (const auto& command : vCommands) {
        const CRPCCommand* pcmd = command.second;
        if (strCommand.empty() && pcmd->category == "hidden")
            continue;
        if (!strCommand.empty() && pcmd->name != strCommand)
            continue;
        if (pcmd->fWalletOnly && !fWallet)
            continue;
        if (!setDone.insert(pcmd->pfnHandler).second)
            continue;

        // A handler gives its help by throwing it; one that returns instead has no help in the
        // present state (the passphrase commands of an unencrypted wallet) and is left out.
        std::string strHelp;
        bool fHasHelp = false;
        try {
            Array params;
            pcmd->pfnHandler(params, true);
        } catch (const std::exception& e) {
            strHelp = e.what();
            fHasHelp = true;
        }
        if (!fHasHelp)
            continue;
        if (strCommand.empty()) {
            strHelp = strHelp.substr(0, strHelp.find('\n'));
            if (pcmd->category != strCategory) {
                if (!strRet.empty())
                    strRet += "\n";
                strCategory = pcmd->category;
                std::string strHeader = strCategory;
                if (!strHeader.empty())
                    strHeader[0] = char(std::toupper(static_cast<unsigned char>(strHeader[0])));
                strRet += "== " + strHeader + " ==\n";
            }
        }
        strRet += strHelp + "\n";
    }
    if (strRet.empty())
        strRet = "help: unknown command: " + strCommand + "\n";
    strRet.resize(strRet.size() - 1);
    return strRet;
}

namespace {
/** Dispatched calls running on this thread, and the work they left for after their locks. */
thread_local int nDispatchDepth = 0;
thread_local std::vector<std::function<void()>> vRunAfterLocks;

/** Lives around a call's locks: its end runs what the handler left for after them. */
class CRunAfterLocks
{
public:
    CRunAfterLocks() { ++nDispatchDepth; }
    ~CRunAfterLocks()
    {
        if (--nDispatchDepth > 0)
            return;
        std::vector<std::function<void()>> vFuncs;
        vFuncs.swap(vRunAfterLocks);
        for (std::function<void()>& func : vFuncs) {
            try {
                func();
            } catch (const std::exception& e) {
                LogPrintf("CRPCTable::execute : work after the locks failed: %s\n", e.what());
            }
        }
    }
    CRunAfterLocks(const CRunAfterLocks&) = delete;
    CRunAfterLocks& operator=(const CRunAfterLocks&) = delete;
};
} // namespace

void RPCRunAfterLocks(std::function<void()> func)
{
    if (nDispatchDepth == 0) {
        func();
        return;
    }
    vRunAfterLocks.push_back(std::move(func));
}

Value CRPCTable::execute(const std::string& method, const Array& params) const
{
    const CRPCCommand* pcmd = (*this)[method];
    if (pcmd == nullptr)
        throw JSONRPCError(RPCERR_METHOD_NOT_FOUND, "Method not found");
    CCriticalSection* pcsWallet = pfnRPCWalletLock ? pfnRPCWalletLock() : nullptr;
    if (pcmd->fWalletOnly && pcsWallet == nullptr)
        throw JSONRPCError(RPCERR_METHOD_NOT_FOUND, "Method not found (disabled)");

    const std::string strWarning = GetWarnings("rpc");
    if (!strWarning.empty() && !GetBoolArg("-disablesafemode", false) && !pcmd->fSafeModeAllowed)
        throw JSONRPCError(RPCERR_FORBIDDEN_BY_SAFE_MODE, std::string("Safe mode: ") + strWarning);

    // A wallet write this call made and the file refused must not be answered as a success,
    // whatever the handler made of the refusal: the answer says so and what to do.
    const unsigned int nFailuresBefore = pfnRPCWalletFileFailureCount ? pfnRPCWalletFileFailureCount() : 0;
    auto fnWalletFileFailed = [&]() {
        return pfnRPCWalletFileFailureCount && pfnRPCWalletFileFailureMessage &&
               pfnRPCWalletFileFailureCount() != nFailuresBefore;
    };
    try {
        Value result = ExecuteLocked(pcmd, pcsWallet, params);
        if (fnWalletFileFailed())
            throw JSONRPCError(RPCERR_DATABASE, pfnRPCWalletFileFailureMessage(nFailuresBefore));
        return result;
    } catch (const Object&) {
        if (fnWalletFileFailed())
            throw JSONRPCError(RPCERR_DATABASE, pfnRPCWalletFileFailureMessage(nFailuresBefore));
        throw;
    }
}

Value CRPCTable::ExecuteLocked(const CRPCCommand* pcmd, CCriticalSection* pcsWallet, const Array& params) const
{
    // Declared before the locks are taken, so it ends after they are released.
    CRunAfterLocks runAfterLocks;
    try {
        if (pcmd->fLockFree)
            return pcmd->pfnHandler(params, false);
        if (pcsWallet == nullptr || !pcmd->fWalletLock) {
            LOCK(cs_main);
            return pcmd->pfnHandler(params, false);
        }
        // cs_main first, the node's lock order. The wallet's lock is only tried while cs_main is
        // held, since a wallet path may want cs_main while holding its own; when it is busy the
        // call lets cs_main go and waits, holding nothing, until the wallet's holder releases it.
        // Waiting on the lock itself wakes the call the moment it is free, with no polling.
        while (true) {
            {
                LOCK(cs_main);
                TRY_LOCK(*pcsWallet, lockWallet);
                if (lockWallet) {
                    CDispatchWalletHold hold;
                    return pcmd->pfnHandler(params, false);
                }
            }
            LOCK(*pcsWallet);
        }
    } catch (const Object&) {
        throw;
    } catch (const std::exception& e) {
        throw JSONRPCError(RPCERR_MISC, e.what());
    }
}

CRPCTable tableRPC;

unsigned int (*pfnRPCWalletFileFailureCount)() = nullptr;
std::string (*pfnRPCWalletFileFailureMessage)(unsigned int nSince) = nullptr;

// Named one-shot timers.

namespace {

/**
 * The timer thread and its pending functions by name. Every member is guarded by cs; the
 * functions run on the thread with cs released.
 */
class CRPCTimers
{
public:
    bool Arm(const std::string& name, std::function<void()> func, int64_t nSeconds)
    {
        // Beyond about 68 years a timer never fires in practice; the clamp keeps the clock from overflowing.
        nSeconds = std::clamp<int64_t>(nSeconds, 0, int64_t(1) << 31);
        std::lock_guard<std::mutex> lock(cs);
        if (!fRunning)
            return false;
        CTimer& timer = deadlineTimers[name];
        timer.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(nSeconds);
        timer.func = std::move(func);
        cond.notify_all();
        return true;
    }

    void Start()
    {
        std::lock_guard<std::mutex> lock(cs);
        if (fRunning)
            return;
        fRunning = true;
        thread = std::thread(&CRPCTimers::Run, this);
    }

    void Stop()
    {
        std::thread threadOld;
        {
            std::lock_guard<std::mutex> lock(cs);
            fRunning = false;
            deadlineTimers.clear();
            cond.notify_all();
            threadOld = std::move(thread);
        }
        if (!threadOld.joinable())
            return;
        if (threadOld.get_id() == std::this_thread::get_id())
            threadOld.detach(); // stopped from one of its own functions: it ends after this one
        else
            threadOld.join();
    }

    ~CRPCTimers() { Stop(); }

private:
    struct CTimer {
        std::chrono::steady_clock::time_point deadline;
        std::function<void()> func;
    };

    std::mutex cs;
    std::condition_variable cond;
    std::thread thread;
    bool fRunning = false;
    std::map<std::string, CTimer> deadlineTimers;

    void Run()
    {
        RenameThread("tolva-rpctimer");
        std::unique_lock<std::mutex> lock(cs);
        while (fRunning) {
            if (deadlineTimers.empty()) {
                cond.wait(lock);
                continue;
            }
            auto itFirst = deadlineTimers.begin();
            for (auto it = deadlineTimers.begin(); it != deadlineTimers.end(); ++it) {
                if (it->second.deadline < itFirst->second.deadline)
                    itFirst = it;
            }
            // A copy: the wait reads its deadline again on waking, when Stop or Arm may have
            // freed the timer it came from.
            const std::chrono::steady_clock::time_point deadline = itFirst->second.deadline;
            if (std::chrono::steady_clock::now() < deadline) {
                cond.wait_until(lock, deadline);
                continue;
            }
            std::function<void()> func = std::move(itFirst->second.func);
            deadlineTimers.erase(itFirst);
            lock.unlock();
            try {
                func();
            } catch (const std::exception& e) {
                PrintExceptionContinue(&e, "RPC timer");
            } catch (...) {
                PrintExceptionContinue(nullptr, "RPC timer");
            }
            lock.lock();
        }
    }
};

CRPCTimers& RPCTimers()
{
    static CRPCTimers timers;
    return timers;
}

} // namespace

bool RPCRunLater(const std::string& name, std::function<void()> func, int64_t nSeconds)
{
    return RPCTimers().Arm(name, std::move(func), nSeconds);
}

void StartRPCTimers()
{
    RPCTimers().Start();
}

void StopRPCTimers()
{
    RPCTimers().Stop();
}

// Values, parameters and errors.

Value ValueFromAmount(const CAmount& amount)
{
    return double(amount) / double(COIN);
}

CAmount AmountFromValue(const Value& value)
{
    const double dAmount = value.get_real();
    if (dAmount <= 0.0 || dAmount > 21000000.0)
        throw JSONRPCError(RPCERR_TYPE, "Invalid amount");
    const double dQuibs = dAmount * double(COIN);
    const CAmount nAmount = CAmount(dQuibs > 0 ? dQuibs + 0.5 : dQuibs - 0.5);
    if (!MoneyRange(nAmount))
        throw JSONRPCError(RPCERR_TYPE, "Invalid amount");
    return nAmount;
}

const size_t MAX_RPC_HEX_LENGTH = 2 * (size_t)MAX_BLOCK_SIZE;

static std::string HexParamText(const Value& value, const std::string& strName)
{
    std::string strHex;
    // Refused before it is copied or shown back: no valid hex argument comes near this length.
    if (value.type() == str_type && value.get_str().size() > MAX_RPC_HEX_LENGTH)
        throw JSONRPCError(RPCERR_INVALID_PARAMETER,
                           strprintf("%s is longer than any valid one (%u hex digits at most)", strName, MAX_RPC_HEX_LENGTH));
    if (value.type() == str_type)
        strHex = value.get_str();
    if (!IsHex(strHex))
        throw JSONRPCError(RPCERR_INVALID_PARAMETER, strName + " must be hexadecimal string (not '" + strHex + "')");
    return strHex;
}

uint256 ParseHashV(const Value& value, const std::string& strName)
{
    uint256 hash;
    hash.SetHex(HexParamText(value, strName));
    return hash;
}

uint256 ParseHashO(const Object& obj, const std::string& strKey)
{
    return ParseHashV(find_value(obj, strKey), strKey);
}

std::vector<unsigned char> ParseHexV(const Value& value, const std::string& strName)
{
    return ParseHex(HexParamText(value, strName));
}

std::vector<unsigned char> ParseHexO(const Object& obj, const std::string& strKey)
{
    return ParseHexV(find_value(obj, strKey), strKey);
}

void RPCTypeCheck(const Array& params, const std::list<Value_type>& vExpected, bool fAllowNull)
{
    size_t i = 0;
    for (Value_type expected : vExpected) {
        if (params.size() <= i)
            break;
        const Value& value = params[i];
        if (!(value.type() == expected || (fAllowNull && value.is_null())))
            throw JSONRPCError(RPCERR_TYPE, strprintf("Expected type %s, got %s", Value_type_name(expected),
                                                      Value_type_name(value.type())));
        i++;
    }
}

void RPCTypeCheck(const Object& obj, const std::map<std::string, Value_type>& mapExpected, bool fAllowNull)
{
    for (const auto& expected : mapExpected) {
        const Value& value = find_value(obj, expected.first);
        if (!fAllowNull && value.is_null())
            throw JSONRPCError(RPCERR_TYPE, strprintf("Missing %s", expected.first));
        if (!(value.type() == expected.second || (fAllowNull && value.is_null())))
            throw JSONRPCError(RPCERR_TYPE, strprintf("Expected type %s for %s, got %s", Value_type_name(expected.second),
                                                      expected.first, Value_type_name(value.type())));
    }
}

std::string HelpExampleCli(const std::string& methodname, const std::string& args)
{
    return "> tolva-cli " + methodname + " " + args + "\n";
}

std::string HelpExampleRpc(const std::string& methodname, const std::string& args)
{
    return "> curl --user myusername --data-binary '{\"jsonrpc\": \"1.0\", \"id\":\"curltest\", "
           "\"method\": \"" +
           methodname + "\", \"params\": [" + args + "] }' -H 'content-type: text/plain;' http://127.0.0.1:14441/\n";
}

// Server threads, listening and warm-up.

namespace {

using boost::asio::ip::tcp;

std::atomic<bool> fRPCRunning(false);
CCriticalSection cs_rpcWarmup;
// Written under cs_rpcWarmup; atomic so that every call can test it without the lock.
std::atomic<bool> fRPCInWarmup(true);
std::string rpcWarmupStatus("RPC server started");

std::unique_ptr<boost::asio::io_context> rpc_io_service;
std::unique_ptr<boost::asio::ssl::context> rpc_ssl_context;
std::unique_ptr<boost::thread_group> rpc_worker_group;
std::unique_ptr<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> rpc_dummy_work;
std::unique_ptr<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> rpc_worker_work;
/** Keeps the I/O thread running between the acceptors' close and the connections' close at a stop. */
std::unique_ptr<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> rpc_io_work;
std::vector<std::shared_ptr<tcp::acceptor>> rpc_acceptors;
std::vector<CSubNet> rpc_allow_subnets;
std::string strRPCUserColonPass;
std::atomic<RPCRESTHandler> pRESTHandler(nullptr);
std::atomic<int64_t> nRequestTimeoutMillis(30000);

typedef boost::asio::ssl::stream<tcp::socket> CRPCTLSStream;

/** Complete requests run here, on the -rpcthreads workers; reading and writing never do. */
std::unique_ptr<boost::asio::io_context> rpc_worker_service;
/** The thread that runs rpc_io_service for a listening server: accepts, reads, writes, deadlines. */
std::unique_ptr<boost::thread_group> rpc_io_threads;
/** Set while the server stops: no new request goes to a worker. */
std::atomic<bool> fRPCStopping(false);
/** Replies a worker has finished that are not written out yet; the stop waits a moment for them. */
std::atomic<int> nRepliesPending(0);

/** Wrong credentials cost their sender this long before the 401 page; nobody else waits for it. */
const int WRONG_PASSWORD_PAUSE_MILLIS = 250;
/** Bytes asked of the socket per read. */
const size_t RPC_READ_CHUNK = 16384;
/** A request or reply this large gives its memory back to the system once freed. */
const size_t LARGE_RPC_MESSAGE = 1048576;

/**
 * Returns the heap's free pages to the system. The allocator keeps what a large call freed for
 * later use, so a node would otherwise stay at the size of its largest batch.
 */
void GiveBackFreedMemory()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

/** Buffers from this size up (a large body, a batch's reply) get mappings of their own. */
const int LARGE_BUFFER_MAPPED = 4194304;

/**
 * Large buffers come from mappings of their own, which go back to the system when freed. Left to
 * itself the allocator raises that threshold after a large buffer is freed, and later ones come
 * from a thread's heap, whose free top the trim does not return.
 */
void MapLargeBuffers()
{
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, LARGE_BUFFER_MAPPED);
#endif
}

/** How long a stopping server waits for finished replies (long polls ended by the stop) to go out. */
const int64_t STOP_REPLY_WAIT_MILLIS = 2000;

/** The ASCII lower-case form of a header value. */
std::string LowerCase(std::string str)
{
    std::transform(str.begin(), str.end(), str.begin(), [](unsigned char c) { return char(tolower(c)); });
    return str;
}

CNetAddr AsioToNetAddr(const boost::asio::ip::address& address)
{
    CNetAddr netaddr;
    if (address.is_v4()) {
        const boost::asio::ip::address_v4::bytes_type bytes = address.to_v4().to_bytes();
        netaddr.SetRaw(NET_IPV4, bytes.data());
    } else {
        const boost::asio::ip::address_v6::bytes_type bytes = address.to_v6().to_bytes();
        netaddr.SetRaw(NET_IPV6, bytes.data());
    }
    return netaddr;
}

/** Equal texts in a time that depends only on the supplied text's length. */
bool TimingResistantEqual(const std::string& strConfigured, const std::string& strSupplied)
{
    if (strConfigured.empty())
        return strSupplied.empty();
    size_t nAccumulator = strConfigured.size() ^ strSupplied.size();
    for (size_t i = 0; i < strSupplied.size(); i++)
        nAccumulator |= size_t((unsigned char)strSupplied[i] ^ (unsigned char)strConfigured[i % strConfigured.size()]);
    return nAccumulator == 0;
}

/** Open connections per client address, so that one address cannot take every descriptor. */
std::mutex cs_connectionsPerAddress;
std::map<boost::asio::ip::address, int> mapConnectionsPerAddress;
std::atomic<int> nConnectionsPerAddressCap(MAX_RPC_CONNECTIONS_PER_ADDRESS);

class CRPCConnection;

/** Live connections, so that the server's stop can close the ones waiting for their client. */
std::mutex cs_liveConnections;
std::map<CRPCConnection*, std::weak_ptr<CRPCConnection>> mapLiveConnections;

bool ServeJSONRPC(AcceptedConnection* conn, const std::string& strRequest, bool fKeepAlive);

/**
 * One client connection. Everything but Execute runs on the I/O thread: the request line,
 * headers and body are read asynchronously under one deadline per request, credentials are
 * checked and a wrong password's pause is a timer on this connection, and the reply is written
 * asynchronously. Only a complete (and, for JSON-RPC, authenticated) request goes to a worker,
 * which runs it and leaves the reply in stream(); a kept-alive connection waits for its next
 * request without a worker.
 */
class CRPCConnection : public AcceptedConnection, public std::enable_shared_from_this<CRPCConnection>
{
public:
    CRPCConnection(boost::asio::io_context& io, boost::asio::ssl::context& context, bool fUseTLSIn)
        : sslStream(io, context), timer(io), fUseTLS(fUseTLSIn) {}

    ~CRPCConnection() override
    {
        Uncount();
        {
            std::lock_guard<std::mutex> lock(cs_liveConnections);
            mapLiveConnections.erase(this);
        }
        boost::system::error_code ec;
        sslStream.lowest_layer().close(ec);
    }

    /** The reply a worker writes; sent when the handler returns. */
    std::iostream& stream() override { return ssReply; }

    void setReplyBody(std::string&& strBody) override { strReplyBody = std::move(strBody); }

    std::string peer_address_to_string() const override { return peer.address().to_string(); }

    /** From a handler: the connection ends once the reply is out. */
    void close() override { fCloseAfterReply = true; }

    /** Takes the accepted socket into service (I/O thread). */
    void Start()
    {
        {
            std::lock_guard<std::mutex> lock(cs_liveConnections);
            mapLiveConnections[this] = shared_from_this();
        }
        // Replies are written whole, so waiting to coalesce small segments only adds latency.
        boost::system::error_code ecOption;
        sslStream.lowest_layer().set_option(tcp::no_delay(true), ecOption);

        if (!ClientAllowed(peer.address())) {
            if (fUseTLS)
                Shutdown();
            else
                WriteThenClose(HTTPError(HTTP_STATUS_FORBIDDEN, false));
            return;
        }
        ArmDeadline();
        if (!fUseTLS) {
            ReadRequest();
            return;
        }
        auto self = shared_from_this();
        sslStream.async_handshake(boost::asio::ssl::stream_base::server, [self](const boost::system::error_code& ec) {
            if (self->fClosed)
                return;
            if (ec) {
                LogPrint("rpc", "ThreadRPCServer TLS handshake failed: %s\n", ec.message());
                self->Shutdown();
                return;
            }
            self->ReadRequest();
        });
    }

    /** Closes the socket; pending reads, writes and the timer end with operation_aborted (I/O thread). */
    void Shutdown()
    {
        if (fClosed)
            return;
        fClosed = true;
        Uncount();
        boost::system::error_code ec;
        timer.cancel();
        sslStream.lowest_layer().shutdown(tcp::socket::shutdown_both, ec);
        sslStream.lowest_layer().close(ec);
    }

    /** Runs the complete request (a worker thread), then hands the reply back to the I/O thread. */
    void Execute()
    {
        bool fKeep = false;
        try {
            if (fRPC) {
                fKeep = ServeJSONRPC(this, strBody, fKeepAlive && fBodyComplete);
            } else {
                const RPCRESTHandler handler = pRESTHandler.load();
                fKeep = handler && handler(this, strURI, mapHeaders, fKeepAlive) && fKeepAlive;
            }
        } catch (const std::exception& e) {
            LogPrintf("%s: Error: %s\n", "ServiceConnection", e.what());
            fKeep = false;
        } catch (...) {
            LogPrintf("%s: Error: unknown exception\n", "ServiceConnection");
            fKeep = false;
        }
        fKeep = fKeep && !fCloseAfterReply;
        const bool fLargeRequest = strBody.size() >= LARGE_RPC_MESSAGE;
        std::string().swap(strBody);
        // A large request's values are freed by now; its reply's memory is given back once written.
        if (fLargeRequest) GiveBackFreedMemory();
        std::string strReply = ssReply.str();
        ssReply.str(std::string());
        ssReply.clear();
        std::string strBodyOut = std::move(strReplyBody);
        strReplyBody = std::string();
        nRepliesPending++;
        auto self = shared_from_this();
        boost::asio::post(sslStream.get_executor(),
                          [self, strReply = std::move(strReply), strBodyOut = std::move(strBodyOut), fKeep]() mutable {
            nRepliesPending--;
            self->WriteReply(std::move(strReply), std::move(strBodyOut), fKeep);
        });
    }

    /**
     * Closes a connection that waits for its client to send a whole request, to make room for
     * a newcomer from its address (I/O thread). False, and nothing done, while a request is in
     * progress on it or it is closed already.
     */
    bool Evict()
    {
        if (fClosed || fInProgress)
            return false;
        Uncount();
        LogPrint("rpc", "ThreadRPCServer closed a connection from %s that waited for its request, to make room\n",
                 peer_address_to_string());
        Shutdown();
        return true;
    }

    /** Gives up this connection's place in mapConnectionsPerAddress. */
    void Uncount()
    {
        std::lock_guard<std::mutex> lock(cs_connectionsPerAddress);
        if (!fCounted)
            return;
        fCounted = false;
        auto it = mapConnectionsPerAddress.find(peer.address());
        if (it != mapConnectionsPerAddress.end() && --it->second <= 0)
            mapConnectionsPerAddress.erase(it);
    }

    CRPCTLSStream sslStream;
    tcp::endpoint peer;
    /** Counted in mapConnectionsPerAddress (guarded by cs_connectionsPerAddress). */
    bool fCounted = false;
    // I/O thread only: since when the connection waits for a whole request from its client,
    // and whether a whole request is being answered (run by a worker, or its reply written).
    std::chrono::steady_clock::time_point tWaitingSince = std::chrono::steady_clock::now();
    bool fInProgress = false;
    bool IsClosed() const { return fClosed; }

private:
    boost::asio::steady_timer timer;
    const bool fUseTLS;
    bool fClosed = false;
    bool fEOF = false;
    std::atomic<bool> fCloseAfterReply{false};
    std::string strIn;
    std::string strOut;
    /** The body written after strOut (a reply built apart from its header, not copied into it). */
    std::string strOutBody;
    std::stringstream ssReply;
    std::string strReplyBody;
    char vchRead[RPC_READ_CHUNK];

    // The request being read or run: written on the I/O thread before it goes to a worker,
    // read there, and not touched again until the reply is back.
    size_t nHeadEnd = 0;
    int nBodyLen = 0;
    std::string strURI;
    std::map<std::string, std::string> mapHeaders;
    bool fKeepAlive = false;
    bool fRPC = false;
    std::string strBody;
    bool fBodyComplete = true;

    /** The whole-request deadline from now: a client that stops sending or reading is dropped then. */
    void ArmDeadline()
    {
        timer.expires_after(std::chrono::milliseconds(nRequestTimeoutMillis.load()));
        auto self = shared_from_this();
        timer.async_wait([self](const boost::system::error_code& ec) {
            // A wait replaced by a later one may still complete without an error: judge by the clock.
            if (ec == boost::asio::error::operation_aborted || self->timer.expiry() > std::chrono::steady_clock::now())
                return;
            self->Shutdown();
        });
    }

    /** Reads more bytes into strIn, then calls next; the end of the stream (or a read error) sets fEOF. */
    template <typename Next>
    void ReadMore(Next next)
    {
        auto self = shared_from_this();
        auto handler = [self, next](const boost::system::error_code& ec, size_t n) {
            if (self->fClosed)
                return;
            if (ec || n == 0)
                self->fEOF = true;
            else
                self->strIn.append(self->vchRead, n);
            next();
        };
        if (fUseTLS)
            sslStream.async_read_some(boost::asio::buffer(vchRead, sizeof(vchRead)), handler);
        else
            sslStream.next_layer().async_read_some(boost::asio::buffer(vchRead, sizeof(vchRead)), handler);
    }

    /** Writes str in full, then calls next(success). */
    template <typename Next>
    void Write(Next next)
    {
        auto self = shared_from_this();
        auto handler = [self, next](const boost::system::error_code& ec, size_t) {
            if (self->fClosed)
                return;
            next(!ec);
        };
        const std::array<boost::asio::const_buffer, 2> buffers = {boost::asio::buffer(strOut), boost::asio::buffer(strOutBody)};
        if (fUseTLS)
            boost::asio::async_write(sslStream, buffers, handler);
        else
            boost::asio::async_write(sslStream.next_layer(), buffers, handler);
    }

    /** Frees what was written; a large reply's memory goes back to the system. */
    void ReleaseWritten()
    {
        const bool fLarge = strOut.size() + strOutBody.size() >= LARGE_RPC_MESSAGE;
        std::string().swap(strOut);
        std::string().swap(strOutBody);
        if (fLarge && rpc_worker_service) boost::asio::post(*rpc_worker_service, [] { GiveBackFreedMemory(); });
    }

    void WriteThenClose(std::string str)
    {
        fInProgress = true;
        strOut = std::move(str);
        ArmDeadline();
        Write([this](bool) { Shutdown(); });
    }

    void WriteReply(std::string str, std::string strBodyIn, bool fKeep)
    {
        if (fClosed)
            return;
        strOut = std::move(str);
        strOutBody = std::move(strBodyIn);
        ArmDeadline();
        Write([this, fKeep](bool fOk) {
            ReleaseWritten();
            if (fOk && fKeep)
                ReadRequest();
            else
                Shutdown();
        });
    }

    /** Starts the next request: one deadline for all of it, the wait on a kept-alive connection included. */
    void ReadRequest()
    {
        if (ShutdownRequested() || fRPCStopping) {
            Shutdown();
            return;
        }
        fInProgress = false;
        tWaitingSince = std::chrono::steady_clock::now();
        ArmDeadline();
        ReadHead();
    }

    void ReadHead()
    {
        switch (ScanHTTPRequestHead(strIn, nHeadEnd)) {
        case HTTPHeadScan::INCOMPLETE:
            // A stream that ends inside the head gets no reply.
            if (fEOF)
                Shutdown();
            else
                ReadMore([this] { ReadHead(); });
            return;
        case HTTPHeadScan::LINE_TOO_LONG:
            Shutdown();
            return;
        case HTTPHeadScan::HEADERS_TOO_LARGE: {
            std::istringstream ss(strIn);
            int nProto = 0;
            std::string strMethod, strURIRead;
            if (!ReadHTTPRequestLine(ss, nProto, strMethod, strURIRead))
                Shutdown();
            else
                WriteThenClose(HTTPError(HTTP_STATUS_BAD_REQUEST, false));
            return;
        }
        case HTTPHeadScan::COMPLETE:
            OnHead();
            return;
        }
    }

    void OnHead()
    {
        std::istringstream ss(strIn.substr(0, nHeadEnd));
        int nProto = 0;
        std::string strMethod;
        if (!ReadHTTPRequestLine(ss, nProto, strMethod, strURI)) {
            Shutdown();
            return;
        }
        mapHeaders.clear();
        nBodyLen = ReadHTTPHeaders(ss, mapHeaders);
        NormaliseHTTPConnectionHeader(mapHeaders, nProto);
        fKeepAlive = mapHeaders["connection"] != "close" && GetBoolArg("-rpckeepalive", true);

        fRPC = strURI == "/";
        const bool fREST = !fRPC && strURI.compare(0, 6, "/rest/") == 0 && GetBoolArg("-rest", false) && pRESTHandler.load();
        if (!fRPC && !fREST) {
            WriteThenClose(HTTPError(HTTP_STATUS_NOT_FOUND, false));
            return;
        }

        // Credentials before the body: an unauthenticated client never gets a body buffered.
        if (fRPC) {
            if (mapHeaders.count("authorization") == 0) {
                WriteThenClose(HTTPError(HTTP_STATUS_UNAUTHORIZED, false));
                return;
            }
            if (!HTTPAuthorized(mapHeaders)) {
                LogPrintf("ThreadRPCServer incorrect password attempt from %s\n", peer_address_to_string());
                // The guesser waits on its own connection; no worker is held for it.
                fInProgress = true;
                timer.expires_after(std::chrono::milliseconds(WRONG_PASSWORD_PAUSE_MILLIS));
                auto self = shared_from_this();
                timer.async_wait([self](const boost::system::error_code& ec) {
                    if (ec == boost::asio::error::operation_aborted || self->fClosed)
                        return;
                    self->WriteThenClose(HTTPError(HTTP_STATUS_UNAUTHORIZED, false));
                });
                return;
            }
        }

        if (nBodyLen < 0) {
            WriteThenClose(HTTPError(HTTP_STATUS_BAD_REQUEST, false));
            return;
        }
        if (nBodyLen > MAX_HTTP_BODY_SIZE) {
            WriteThenClose(HTTPError(HTTP_STATUS_REQUEST_ENTITY_TOO_LARGE, false));
            return;
        }
        // Room for the whole body (and one more read) at once: growing by doubling would copy a
        // large body several times. The pages are only taken as the bytes arrive.
        if (strIn.capacity() < nHeadEnd + size_t(nBodyLen) + RPC_READ_CHUNK)
            strIn.reserve(nHeadEnd + size_t(nBodyLen) + RPC_READ_CHUNK);

        // A client that waits for leave to send its body gets it now, else it pauses first.
        const auto itExpect = mapHeaders.find("expect");
        if (nProto >= 1 && itExpect != mapHeaders.end() && LowerCase(itExpect->second) == "100-continue" &&
            nBodyLen > 0 && strIn.size() - nHeadEnd < size_t(nBodyLen)) {
            strOut = "HTTP/1.1 100 Continue\r\n\r\n";
            Write([this](bool fOk) {
                if (fOk)
                    ReadBody();
                else
                    Shutdown();
            });
            return;
        }
        ReadBody();
    }

    void ReadBody()
    {
        if (strIn.size() - nHeadEnd >= size_t(nBodyLen)) {
            // The body is taken out of the read buffer rather than copied: a large one is held once.
            const std::string strRest = strIn.substr(nHeadEnd + nBodyLen);
            strIn.resize(nHeadEnd + nBodyLen);
            strIn.erase(0, nHeadEnd);
            strBody = std::move(strIn);
            strIn = strRest;
            fBodyComplete = true;
            Dispatch();
            return;
        }
        if (!fEOF) {
            ReadMore([this] { ReadBody(); });
            return;
        }
        // The request boundary is lost with a cut-short body: REST ends here, a JSON-RPC call is
        // answered as a parse error, if the client still listens, and then the connection ends.
        strIn.clear();
        strBody.clear();
        fBodyComplete = false;
        if (!fRPC) {
            Shutdown();
            return;
        }
        Dispatch();
    }

    /** Hands the complete request to a worker; no deadline runs while it executes. */
    void Dispatch()
    {
        if (fRPCStopping || !rpc_worker_service) {
            Shutdown();
            return;
        }
        timer.cancel();
        fInProgress = true;
        auto self = shared_from_this();
        boost::asio::post(*rpc_worker_service, [self] { self->Execute(); });
    }
};

void RPCListen(std::shared_ptr<tcp::acceptor> acceptor, boost::asio::ssl::context& context, bool fUseTLS);

/** True when address has room for one more connection, made by evicting one if needed (I/O thread). */
bool MakeRoomFor(const boost::asio::ip::address& address)
{
    {
        std::lock_guard<std::mutex> lock(cs_connectionsPerAddress);
        auto it = mapConnectionsPerAddress.find(address);
        if (it == mapConnectionsPerAddress.end() || it->second < nConnectionsPerAddressCap.load())
            return true;
    }
    // Copies taken under the lock and dropped after it: a last reference may run a destructor,
    // which takes the lock again.
    std::vector<std::shared_ptr<CRPCConnection>> vSameAddress;
    {
        std::lock_guard<std::mutex> lock(cs_liveConnections);
        for (const auto& entry : mapLiveConnections) {
            std::shared_ptr<CRPCConnection> pconn = entry.second.lock();
            if (pconn && pconn->peer.address() == address && !pconn->IsClosed() && !pconn->fInProgress)
                vSameAddress.push_back(std::move(pconn));
        }
    }
    std::sort(vSameAddress.begin(), vSameAddress.end(),
              [](const std::shared_ptr<CRPCConnection>& a, const std::shared_ptr<CRPCConnection>& b) {
                  return a->tWaitingSince < b->tWaitingSince;
              });
    for (const std::shared_ptr<CRPCConnection>& pconn : vSameAddress) {
        {
            std::lock_guard<std::mutex> lock(cs_connectionsPerAddress);
            auto it = mapConnectionsPerAddress.find(address);
            if (it == mapConnectionsPerAddress.end() || it->second < nConnectionsPerAddressCap.load())
                return true;
        }
        pconn->Evict();
    }
    std::lock_guard<std::mutex> lock(cs_connectionsPerAddress);
    auto it = mapConnectionsPerAddress.find(address);
    return it == mapConnectionsPerAddress.end() || it->second < nConnectionsPerAddressCap.load();
}

void RPCAcceptHandler(std::shared_ptr<tcp::acceptor> acceptor, boost::asio::ssl::context& context, bool fUseTLS,
                      std::shared_ptr<CRPCConnection> conn, const boost::system::error_code& error)
{
    if (!error && acceptor->is_open())
        RPCListen(acceptor, context, fUseTLS);

    if (error) {
        LogPrintf("%s: Error: %s\n", "RPCAcceptHandler", error.message());
        // A failing accept (out of descriptors, say) is tried again shortly rather than at once,
        // which would spin the I/O thread and fill the log while the cause lasts.
        if (error != boost::asio::error::operation_aborted && acceptor->is_open()) {
            auto retry = std::make_shared<boost::asio::steady_timer>(acceptor->get_executor(), std::chrono::milliseconds(100));
            retry->async_wait([acceptor, &context, fUseTLS, retry](const boost::system::error_code& ec) {
                if (!ec && acceptor->is_open())
                    RPCListen(acceptor, context, fUseTLS);
            });
        }
        return;
    }

    // An address at its cap makes room: its connection that has waited longest for a whole
    // request goes, never one whose request is being answered. Only when every one of them is
    // busy with a request is the newcomer closed.
    if (!MakeRoomFor(conn->peer.address())) {
        LogPrint("rpc", "ThreadRPCServer refused a connection from %s: every one of its connections is answering a request\n",
                 conn->peer_address_to_string());
        return; // conn closes its socket when dropped
    }
    {
        std::lock_guard<std::mutex> lock(cs_connectionsPerAddress);
        mapConnectionsPerAddress[conn->peer.address()]++;
        conn->fCounted = true;
    }
    conn->Start();
}

void RPCListen(std::shared_ptr<tcp::acceptor> acceptor, boost::asio::ssl::context& context, bool fUseTLS)
{
    std::shared_ptr<CRPCConnection> conn =
        std::make_shared<CRPCConnection>(static_cast<boost::asio::io_context&>(acceptor->get_executor().context()), context, fUseTLS);
    acceptor->async_accept(conn->sslStream.lowest_layer(), conn->peer,
                           [acceptor, &context, fUseTLS, conn](const boost::system::error_code& error) {
                               RPCAcceptHandler(acceptor, context, fUseTLS, conn, error);
                           });
}

/** Runs one parsed request object; throws its JSON-RPC error object. */
json_spirit::Value ExecuteRequest(JSONRequest& jreq, json_spirit::Value&& valRequest)
{
    // Its params are moved, not copied: a text argument of megabytes is held once.
    jreq.parse(std::move(valRequest));
    return tableRPC.execute(jreq.strMethod, jreq.params);
}

json_spirit::Object JSONRPCExecOne(json_spirit::Value&& req)
{
    JSONRequest jreq;
    try {
        const json_spirit::Value result = ExecuteRequest(jreq, std::move(req));
        return JSONRPCReplyObj(result, json_spirit::Value::null, jreq.id);
    } catch (const json_spirit::Object& objError) {
        return JSONRPCReplyObj(json_spirit::Value::null, objError, jreq.id);
    } catch (const std::exception& e) {
        return JSONRPCReplyObj(json_spirit::Value::null, JSONRPCError(RPCERR_PARSE, e.what()), jreq.id);
    }
}

/** Answers the JSON-RPC request in strRequest; false when the connection must end after it. */
bool ServeJSONRPC(AcceptedConnection* conn, const std::string& strRequest, bool fKeepAlive)
{
    JSONRequest jreq;
    try {
        // Counted before it is parsed: the values of a huge batch would take many times its text.
        if (CountTopLevelArrayElements(strRequest, MAX_BATCH_CALLS) > MAX_BATCH_CALLS)
            throw JSONRPCError(RPCERR_INVALID_REQUEST,
                               strprintf("Batch too large: more than %u calls, the limit of a batch; send the calls in several batches",
                                         MAX_BATCH_CALLS));
        json_spirit::Value valRequest;
        if (!json_spirit::read_string(strRequest, valRequest))
            throw JSONRPCError(RPCERR_PARSE, "Parse error");

        if (fRPCInWarmup) {
            LOCK(cs_rpcWarmup);
            if (fRPCInWarmup)
                throw JSONRPCError(RPCERR_IN_WARMUP, rpcWarmupStatus);
        }

        std::string strReply;
        if (valRequest.type() == json_spirit::obj_type) {
            const json_spirit::Value result = ExecuteRequest(jreq, std::move(valRequest));
            strReply = JSONRPCReply(result, json_spirit::Value::null, jreq.id);
        } else if (valRequest.type() == json_spirit::array_type) {
            strReply = JSONRPCExecBatch(std::move(valRequest.get_array()));
        } else {
            throw JSONRPCError(RPCERR_PARSE, "Top-level object parse error");
        }

        conn->stream() << HTTPReplyHeader(HTTP_STATUS_OK, fKeepAlive, strReply.size(), "application/json") << std::flush;
        conn->setReplyBody(std::move(strReply));
        return fKeepAlive && conn->stream().good();
    } catch (const json_spirit::Object& objError) {
        ErrorReply(conn->stream(), objError, jreq.id);
    } catch (const std::exception& e) {
        ErrorReply(conn->stream(), JSONRPCError(RPCERR_PARSE, e.what()), jreq.id);
    }
    return false;
}

/** Runs fn on the I/O thread and waits for it (bounded); runs it here when no I/O thread runs. */
void RunOnIOThread(const std::function<void()>& fn)
{
    if (!rpc_io_threads) {
        fn();
        return;
    }
    auto promise = std::make_shared<std::promise<void>>();
    std::future<void> done = promise->get_future();
    boost::asio::post(*rpc_io_service, [fn, promise] {
        fn();
        promise->set_value();
    });
    done.wait_for(std::chrono::seconds(5));
}

bool InitRPCError(const std::string& strMessage, unsigned int nStyle = CClientUIInterface::STYLE_ERROR)
{
    uiInterface.ThreadSafeMessageBox(strMessage, "", nStyle);
    StartShutdown();
    return false;
}

/** The path of a TLS file option; a relative one lies in the network's data directory. */
boost::filesystem::path TLSFilePath(const std::string& strArg, const std::string& strDefault)
{
    boost::filesystem::path path(GetArg(strArg, strDefault));
    if (!path.is_complete())
        path = GetDataDir() / path;
    return path;
}

/** Sets up the TLS context; false (with the reason logged and shown) when it cannot serve. */
bool SetupRPCTLS(boost::asio::ssl::context& context)
{
    context.set_options(boost::asio::ssl::context::default_workarounds | boost::asio::ssl::context::no_sslv2 |
                        boost::asio::ssl::context::no_sslv3 | boost::asio::ssl::context::no_tlsv1 |
                        boost::asio::ssl::context::no_tlsv1_1);
    SSL_CTX_set_min_proto_version(context.native_handle(), TLS1_2_VERSION);

    const boost::filesystem::path pathCertFile = TLSFilePath("-rpcsslcertificatechainfile", "server.cert");
    const boost::filesystem::path pathPKFile = TLSFilePath("-rpcsslprivatekeyfile", "server.pem");
    if (!boost::filesystem::exists(pathCertFile)) {
        LogPrintf("ThreadRPCServer ERROR: missing server certificate file %s\n", pathCertFile.string());
        return InitRPCError(strprintf(_("Missing RPC server certificate file %s"), pathCertFile.string()));
    }
    if (!boost::filesystem::exists(pathPKFile)) {
        LogPrintf("ThreadRPCServer ERROR: missing server private key file %s\n", pathPKFile.string());
        return InitRPCError(strprintf(_("Missing RPC server private key file %s"), pathPKFile.string()));
    }
    boost::system::error_code ec;
    context.use_certificate_chain_file(pathCertFile.string(), ec);
    if (!ec)
        context.use_private_key_file(pathPKFile.string(), boost::asio::ssl::context::pem, ec);
    if (ec) {
        LogPrintf("ThreadRPCServer ERROR: cannot load the server certificate or key: %s\n", ec.message());
        return InitRPCError(strprintf(_("Cannot load the RPC server certificate %s or key %s: %s"),
                                      pathCertFile.string(), pathPKFile.string(), ec.message()));
    }
    const std::string strCiphers = GetArg("-rpcsslciphers", "TLSv1.2+HIGH:TLSv1+HIGH:!SSLv2:!aNULL:!eNULL:!3DES:@STRENGTH");
    if (SSL_CTX_set_cipher_list(context.native_handle(), strCiphers.c_str()) != 1) {
        LogPrintf("ThreadRPCServer ERROR: no usable cipher in -rpcsslciphers %s\n", strCiphers);
        return InitRPCError(strprintf(_("No usable cipher in -rpcsslciphers %s"), strCiphers));
    }
    return true;
}

} // namespace

void SetRPCWarmupStatus(const std::string& newStatus)
{
    LOCK(cs_rpcWarmup);
    rpcWarmupStatus = newStatus;
}

void SetRPCWarmupFinished()
{
    LOCK(cs_rpcWarmup);
    assert(fRPCInWarmup);
    fRPCInWarmup = false;
}

void SetRPCWarmupStarted(const std::string& newStatus)
{
    LOCK(cs_rpcWarmup);
    fRPCInWarmup = true;
    rpcWarmupStatus = newStatus;
}

bool RPCIsInWarmup(std::string* statusOut)
{
    LOCK(cs_rpcWarmup);
    if (statusOut)
        *statusOut = rpcWarmupStatus;
    return fRPCInWarmup;
}

bool IsRPCRunning()
{
    return fRPCRunning;
}

void SetRPCRESTHandler(RPCRESTHandler handler)
{
    pRESTHandler = handler;
}

void SetRPCRequestTimeout(int64_t nMilliseconds)
{
    nRequestTimeoutMillis = nMilliseconds;
}

void SetRPCConnectionsPerAddress(int nConnections)
{
    nConnectionsPerAddressCap = nConnections;
}

bool ClientAllowed(const boost::asio::ip::address& address)
{
    // Mapped and compatible IPv6 forms of an IPv4 address are judged as that address.
    if (address.is_v6()) {
        const boost::asio::ip::address_v6 v6 = address.to_v6();
        const boost::asio::ip::address_v6::bytes_type b = v6.to_bytes();
        const bool fMapped = std::all_of(b.begin(), b.begin() + 10, [](unsigned char c) { return c == 0; }) && b[10] == 0xff && b[11] == 0xff;
        const bool fCompatible = std::all_of(b.begin(), b.begin() + 12, [](unsigned char c) { return c == 0; }) &&
                                 !(b[12] == 0 && b[13] == 0 && b[14] == 0 && (b[15] == 0 || b[15] == 1));
        if (fMapped || fCompatible) {
            boost::asio::ip::address_v4::bytes_type v4;
            std::copy(b.begin() + 12, b.end(), v4.begin());
            return ClientAllowed(boost::asio::ip::address_v4(v4));
        }
    }
    const CNetAddr netaddr = AsioToNetAddr(address);
    for (const CSubNet& subnet : rpc_allow_subnets)
        if (subnet.Match(netaddr))
            return true;
    return false;
}

bool HTTPAuthorized(const std::map<std::string, std::string>& mapHeaders)
{
    auto it = mapHeaders.find("authorization");
    if (it == mapHeaders.end() || it->second.compare(0, 6, "Basic ") != 0 || it->second.size() < 6)
        return false;
    std::string strUserPass64 = it->second.substr(6);
    boost::trim(strUserPass64);
    const std::string strUserPass = DecodeBase64(strUserPass64);
    return TimingResistantEqual(strRPCUserColonPass, strUserPass);
}

std::string JSONRPCExecBatch(json_spirit::Array vReq)
{
    // Each reply object is written out as it comes, so the batch's replies are held once, as text.
    std::string strReply = "[";
    for (size_t i = 0; i < vReq.size(); i++) {
        if (i > 0) strReply += ',';
        // A stop asked for meanwhile (by a call of this batch too) ends the batch: the node's
        // shutdown waits for this worker, so the calls left are answered without being run.
        const bool fStopping = ShutdownRequested();
        if (!fStopping && strReply.size() <= MAX_BATCH_REPLY_SIZE) {
            json_spirit::write_string_append(json_spirit::Value(JSONRPCExecOne(std::move(vReq[i]))), strReply);
            continue;
        }
        // Not run: the caller learns which calls to send again.
        JSONRequest jreq;
        try {
            jreq.parse(vReq[i]);
        } catch (...) {
        }
        const json_spirit::Object objError = fStopping
            ? JSONRPCError(RPCERR_MISC, "Not run: the server is stopping")
            : JSONRPCError(RPCERR_INVALID_REQUEST,
                  strprintf("Not run: the batch's reply reached its limit of %u bytes; send this call again in a later batch",
                            MAX_BATCH_REPLY_SIZE));
        json_spirit::write_string_append(json_spirit::Value(JSONRPCReplyObj(json_spirit::Value::null, objError, jreq.id)),
                                         strReply);
    }
    strReply += "]\n";
    return strReply;
}

void StartRPCThreads()
{
    MapLargeBuffers();
    rpc_allow_subnets.clear();
    rpc_allow_subnets.push_back(CSubNet("127.0.0.0/8"));
    rpc_allow_subnets.push_back(CSubNet("::1"));
    if (mapMultiArgs.count("-rpcallowip")) {
        for (const std::string& strAllow : mapMultiArgs["-rpcallowip"]) {
            CSubNet subnet(strAllow);
            if (!subnet.IsValid()) {
                InitRPCError(strprintf(_("Invalid -rpcallowip subnet: %s. Valid are a single IP (e.g. 1.2.3.4), a network/netmask (e.g. 1.2.3.4/255.255.255.0) or a network/CIDR (e.g. 1.2.3.4/24)."), strAllow));
                return;
            }
            rpc_allow_subnets.push_back(subnet);
        }
    }
    std::string strAllowed;
    for (const CSubNet& subnet : rpc_allow_subnets)
        strAllowed += subnet.ToString() + " ";
    LogPrint("rpc", "Allowing RPC connections from: %s\n", strAllowed);

    const std::string strUser = GetArg("-rpcuser", "");
    const std::string strPassword = GetArg("-rpcpassword", "");
    strRPCUserColonPass = strUser + ":" + strPassword;
    if ((strPassword.empty() || strUser == strPassword) && Params().RequireRPCPassword()) {
        unsigned char rand_pwd[32];
        GetRandBytes(rand_pwd, 32);
        InitRPCError(strprintf(_("To use tolvad, or the -server option to tolva-qt, you must set an rpcpassword in the configuration file:\n"
                                 "%s\n"
                                 "It is recommended you use the following random password:\n"
                                 "rpcuser=tolvarpc\n"
                                 "rpcpassword=%s\n"
                                 "(you do not need to remember this password)\n"
                                 "The username and password MUST NOT be the same.\n"
                                 "If the file does not exist, create it with owner-readable-only file permissions.\n"
                                 "It is also recommended to set alertnotify so you are notified of problems;\n"
                                 "for example: alertnotify=echo %%s | mail -s \"TLX Alert\" admin@foo.com\n"),
                               GetConfigFile().string(), EncodeBase58(&rand_pwd[0], &rand_pwd[0] + 32)),
                     CClientUIInterface::STYLE_ERROR | CClientUIInterface::STYLE_SECURE);
        OPENSSL_cleanse(rand_pwd, sizeof(rand_pwd));
        return;
    }

    const int64_t nThreads = GetArg("-rpcthreads", 4);
    if (nThreads < 1 || nThreads > 1024) {
        InitRPCError(strprintf(_("Invalid -rpcthreads value %d: between 1 and 1024 worker threads are needed"), nThreads));
        return;
    }

    assert(!rpc_io_service);
    rpc_io_service.reset(new boost::asio::io_context());
    rpc_ssl_context.reset(new boost::asio::ssl::context(boost::asio::ssl::context::tls_server));

    const bool fUseTLS = GetBoolArg("-rpcssl", false);
    if (fUseTLS && !SetupRPCTLS(*rpc_ssl_context))
        return;

    std::vector<boost::asio::ip::address> vEndpoints;
    bool fBindAny = false;
    const int nDefaultPort = GetArg("-rpcport", BaseParams().RPCPort());
    std::vector<std::pair<boost::asio::ip::address, int>> vBind;
    if (!mapMultiArgs.count("-rpcallowip")) {
        vBind.push_back(std::make_pair(boost::asio::ip::address_v6::loopback(), nDefaultPort));
        vBind.push_back(std::make_pair(boost::asio::ip::address_v4::loopback(), nDefaultPort));
        if (mapArgs.count("-rpcbind"))
            LogPrintf("WARNING: option -rpcbind was ignored because -rpcallowip was not specified, refusing to allow everyone to connect\n");
    } else if (!mapArgs.count("-rpcbind")) {
        vBind.push_back(std::make_pair(boost::asio::ip::address_v6::any(), nDefaultPort));
        vBind.push_back(std::make_pair(boost::asio::ip::address_v4::any(), nDefaultPort));
        fBindAny = true;
    } else {
        for (const std::string& strBind : mapMultiArgs.count("-rpcbind") ? mapMultiArgs["-rpcbind"] : std::vector<std::string>{mapArgs["-rpcbind"]}) {
            int nPort = nDefaultPort;
            std::string strHost;
            SplitHostPort(strBind, nPort, strHost);
            boost::system::error_code ec;
            const boost::asio::ip::address address = boost::asio::ip::make_address(strHost, ec);
            if (ec) {
                InitRPCError(strprintf(_("Could not parse -rpcbind value %s as network address"), strBind));
                return;
            }
            vBind.push_back(std::make_pair(address, nPort));
        }
    }

    bool fListening = false;
    std::string strErr;
    for (const auto& bind : vBind) {
        const tcp::endpoint endpoint(bind.first, bind.second);
        const std::string strAddress = endpoint.address().to_string();
        LogPrintf("Binding RPC on address %s port %i (IPv4+IPv6 bind any: %i)\n", strAddress, endpoint.port(), fBindAny ? 1 : 0);
        boost::system::error_code v6_only_error;
        try {
            std::shared_ptr<tcp::acceptor> acceptor = std::make_shared<tcp::acceptor>(*rpc_io_service);
            acceptor->open(endpoint.protocol());
            acceptor->set_option(tcp::acceptor::reuse_address(true));
            acceptor->set_option(boost::asio::ip::v6_only(!fBindAny || bind.first != boost::asio::ip::address(boost::asio::ip::address_v6::any())), v6_only_error);
            acceptor->bind(endpoint);
            acceptor->listen(128);
            RPCListen(acceptor, *rpc_ssl_context, fUseTLS);
            rpc_acceptors.push_back(acceptor);
            fListening = true;
            // A dual-stack any-address socket serves IPv4 as well.
            if (fBindAny && bind.first == boost::asio::ip::address(boost::asio::ip::address_v6::any()) && !v6_only_error)
                break;
        } catch (const boost::system::system_error& e) {
            LogPrintf("ERROR: Binding RPC on address %s port %i failed: %s\n", strAddress, endpoint.port(), e.what());
            strErr = strprintf(_("An error occurred while setting up the RPC address %s port %u for listening: %s"),
                               strAddress, endpoint.port(), e.what());
        }
    }
    if (!fListening) {
        InitRPCError(strErr);
        return;
    }

    rpc_worker_service.reset(new boost::asio::io_context());
    rpc_worker_work.reset(new boost::asio::executor_work_guard<boost::asio::io_context::executor_type>(rpc_worker_service->get_executor()));
    rpc_worker_group.reset(new boost::thread_group());
    for (int64_t i = 0; i < nThreads; i++)
        rpc_worker_group->create_thread([] { rpc_worker_service->run(); });
    rpc_io_work.reset(new boost::asio::executor_work_guard<boost::asio::io_context::executor_type>(rpc_io_service->get_executor()));
    rpc_io_threads.reset(new boost::thread_group());
    rpc_io_threads->create_thread([] {
        // One failing handler must not end the service for every client.
        while (true) {
            try {
                rpc_io_service->run();
                return;
            } catch (const std::exception& e) {
                PrintExceptionContinue(&e, "RPC I/O");
            } catch (...) {
                PrintExceptionContinue(nullptr, "RPC I/O");
            }
        }
    });
    StartRPCTimers();
    fRPCRunning = true;
}

void StartDummyRPCThread()
{
    if (rpc_io_service)
        return;
    rpc_io_service.reset(new boost::asio::io_context());
    rpc_dummy_work.reset(new boost::asio::executor_work_guard<boost::asio::io_context::executor_type>(rpc_io_service->get_executor()));
    rpc_worker_group.reset(new boost::thread_group());
    rpc_worker_group->create_thread([] { rpc_io_service->run(); });
    StartRPCTimers();
    fRPCRunning = true;
}

void StopRPCThreads()
{
    if (!rpc_io_service)
        return;
    // First, so that block-template long polls end once woken.
    fRPCRunning = false;
    fRPCStopping = true;

    RunOnIOThread([] {
        for (const std::shared_ptr<tcp::acceptor>& acceptor : rpc_acceptors) {
            if (!acceptor->is_open())
                continue;
            boost::system::error_code ec;
            acceptor->cancel(ec);
            if (ec)
                LogPrintf("%s: Warning: %s when cancelling acceptor\n", "StopRPCThreads", ec.message());
            acceptor->close(ec);
        }
        rpc_acceptors.clear();
    });

    StopRPCTimers();

    // Taken once, so that a long poll between its test of the running flag and its wait still
    // gets the wake-up.
    { WAIT_LOCK(csBestBlock, lock); }
    cvBlockChange.notify_all();

    // Requests that are running finish (a woken long poll answers), queued ones are dropped.
    if (rpc_worker_service) {
        rpc_worker_service->stop();
        if (rpc_worker_group)
            rpc_worker_group->join_all();
        // Their replies go out while the clients still listen, within a bound.
        const int64_t nWaitEnd = GetTimeMillis() + STOP_REPLY_WAIT_MILLIS;
        while (nRepliesPending > 0 && GetTimeMillis() < nWaitEnd)
            MilliSleep(10);
        RunOnIOThread([] {
            std::vector<std::shared_ptr<CRPCConnection>> vConnections;
            {
                std::lock_guard<std::mutex> lock(cs_liveConnections);
                for (const auto& entry : mapLiveConnections)
                    if (std::shared_ptr<CRPCConnection> conn = entry.second.lock())
                        vConnections.push_back(conn);
            }
            for (const std::shared_ptr<CRPCConnection>& conn : vConnections)
                conn->Shutdown();
        });
    }

    rpc_io_service->stop();
    if (rpc_io_threads)
        rpc_io_threads->join_all();
    if (rpc_worker_group)
        rpc_worker_group->join_all();
    rpc_io_threads.reset();
    rpc_io_work.reset();
    rpc_dummy_work.reset();
    rpc_worker_group.reset();
    rpc_worker_work.reset();
    // Dropped requests release their connections here, while the I/O service still exists.
    rpc_worker_service.reset();
    rpc_ssl_context.reset();
    rpc_io_service.reset();
    nRepliesPending = 0;
    fRPCStopping = false;
}
