#include "rpcserver.h"

#include "base58.h"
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

#include <openssl/crypto.h>
#include <openssl/ssl.h>

#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <streambuf>
#include <thread>
#include <utility>

using namespace json_spirit;

CCriticalSection* (*pfnRPCWalletLock)() = nullptr;

bool RPCWalletLoaded()
{
    return pfnRPCWalletLock != nullptr && pfnRPCWalletLock() != nullptr;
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
    //  category       name                  handler              safe   lock-free  wallet
    // Overall control.
    {"control", "help", &help, true, true, false},
    {"control", "stop", &stop, true, true, false},

    // Block chain.
    {"blockchain", "getblockchaininfo", &getblockchaininfo, true, false, false},
    {"blockchain", "getbestblockhash", &getbestblockhash, true, false, false},
    {"blockchain", "getblockcount", &getblockcount, true, false, false},
    {"blockchain", "getblock", &getblock, true, false, false},
    {"blockchain", "getblockhash", &getblockhash, true, false, false},
    {"blockchain", "getblockheader", &getblockheader, false, false, false},
    {"blockchain", "getchaintips", &getchaintips, true, false, false},
    {"blockchain", "getdifficulty", &getdifficulty, true, false, false},
    {"blockchain", "getmempoolinfo", &getmempoolinfo, true, true, false},
    {"blockchain", "getrawmempool", &getrawmempool, true, false, false},
    {"blockchain", "gettxout", &gettxout, true, false, false},
    {"blockchain", "gettxoutsetinfo", &gettxoutsetinfo, true, false, false},
    {"blockchain", "verifychain", &verifychain, true, false, false},
    {"blockchain", "invalidateblock", &invalidateblock, true, true, false},
    {"blockchain", "reconsiderblock", &reconsiderblock, true, true, false},

    // P2P networking.
    {"network", "getnetworkinfo", &getnetworkinfo, true, false, false},
    {"network", "addnode", &addnode, true, true, false},
    {"network", "getaddednodeinfo", &getaddednodeinfo, true, true, false},
    {"network", "getconnectioncount", &getconnectioncount, true, false, false},
    {"network", "getnettotals", &getnettotals, true, true, false},
    {"network", "getpeerinfo", &getpeerinfo, true, false, false},
    {"network", "ping", &ping, true, false, false},

    // Raw transactions.
    {"rawtransactions", "createrawtransaction", &createrawtransaction, true, false, false},
    {"rawtransactions", "decoderawtransaction", &decoderawtransaction, true, false, false},
    {"rawtransactions", "decodescript", &decodescript, true, false, false},
    {"rawtransactions", "getrawtransaction", &getrawtransaction, true, false, false},
    {"rawtransactions", "sendrawtransaction", &sendrawtransaction, false, false, false},
    {"rawtransactions", "signrawtransaction", &signrawtransaction, false, false, false},

    // Utilities.
    {"util", "createmultisig", &createmultisig, true, true, false},
    {"util", "validateaddress", &validateaddress, true, false, false},
    {"util", "verifymessage", &verifymessage, true, false, false},

    // Not shown in help.
    {"hidden", "invalidateblock", &invalidateblock, true, true, false},
    {"hidden", "reconsiderblock", &reconsiderblock, true, true, false},
    {"hidden", "setmocktime", &setmocktime, true, false, false},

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

    try {
        if (pcmd->fLockFree)
            return pcmd->pfnHandler(params, false);
        if (pcsWallet == nullptr) {
            LOCK(cs_main);
            return pcmd->pfnHandler(params, false);
        }
        // Tried rather than waited for, cs_main first: the node's lock order.
        while (true) {
            TRY_LOCK(cs_main, lockMain);
            if (!lockMain) {
                MilliSleep(50);
                continue;
            }
            while (true) {
                TRY_LOCK(*pcsWallet, lockWallet);
                if (!lockWallet) {
                    MilliSleep(50);
                    continue;
                }
                return pcmd->pfnHandler(params, false);
            }
        }
    } catch (const Object&) {
        throw;
    } catch (const std::exception& e) {
        throw JSONRPCError(RPCERR_MISC, e.what());
    }
}

CRPCTable tableRPC;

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

static std::string HexParamText(const Value& value, const std::string& strName)
{
    std::string strHex;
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
std::vector<std::shared_ptr<tcp::acceptor>> rpc_acceptors;
std::vector<CSubNet> rpc_allow_subnets;
std::string strRPCUserColonPass;
std::atomic<RPCRESTHandler> pRESTHandler(nullptr);
std::atomic<int64_t> nRequestTimeoutMillis(30000);

/**
 * The TCP socket under a connection's TLS stream (or used directly without TLS). Every read and
 * write waits at most until the connection's deadline, so a client that stops sending or
 * reading cannot hold a worker for longer; an expired wait fails with timed_out. The socket
 * stays blocking and each call hands the time left to the kernel as the socket's time-out.
 */
class CDeadlineSocket
{
public:
    typedef tcp::socket lowest_layer_type;
    typedef tcp::socket::executor_type executor_type;

    explicit CDeadlineSocket(boost::asio::io_context& io) : socket(io), nDeadline(0) {}

    executor_type get_executor() { return socket.get_executor(); }
    lowest_layer_type& lowest_layer() { return socket; }
    const lowest_layer_type& lowest_layer() const { return socket; }

    /** Reads and writes from now on give up nMillis from now. */
    void SetTimeout(int64_t nMillis) { nDeadline = GetTimeMillis() + nMillis; }

    template <typename MutableBufferSequence>
    size_t read_some(const MutableBufferSequence& buffers, boost::system::error_code& ec)
    {
        const boost::asio::mutable_buffer buffer = *boost::asio::buffer_sequence_begin(buffers);
        while (true) {
            if (!ArmTimeout(SO_RCVTIMEO, ec))
                return 0;
            const ssize_t n = ::recv(socket.native_handle(), buffer.data(), buffer.size(), 0);
            if (n > 0) {
                ec = boost::system::error_code();
                return size_t(n);
            }
            if (n == 0) {
                ec = boost::asio::error::eof;
                return 0;
            }
            if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
                ec = boost::system::error_code(errno, boost::system::system_category());
                return 0;
            }
        }
    }
    template <typename ConstBufferSequence>
    size_t write_some(const ConstBufferSequence& buffers, boost::system::error_code& ec)
    {
        const boost::asio::const_buffer buffer = *boost::asio::buffer_sequence_begin(buffers);
        while (true) {
            if (!ArmTimeout(SO_SNDTIMEO, ec))
                return 0;
            const ssize_t n = ::send(socket.native_handle(), buffer.data(), buffer.size(), MSG_NOSIGNAL);
            if (n >= 0) {
                ec = boost::system::error_code();
                return size_t(n);
            }
            if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
                ec = boost::system::error_code(errno, boost::system::system_category());
                return 0;
            }
        }
    }
    template <typename MutableBufferSequence>
    size_t read_some(const MutableBufferSequence& buffers)
    {
        boost::system::error_code ec;
        const size_t n = read_some(buffers, ec);
        if (ec)
            throw boost::system::system_error(ec);
        return n;
    }
    template <typename ConstBufferSequence>
    size_t write_some(const ConstBufferSequence& buffers)
    {
        boost::system::error_code ec;
        const size_t n = write_some(buffers, ec);
        if (ec)
            throw boost::system::system_error(ec);
        return n;
    }

    tcp::socket socket;

private:
    int64_t nDeadline;

    /** Sets the socket's receive or send time-out to the time left; false once none is left. */
    bool ArmTimeout(int nOption, boost::system::error_code& ec)
    {
        const int64_t nLeft = nDeadline - GetTimeMillis();
        if (nLeft <= 0) {
            ec = boost::asio::error::timed_out;
            return false;
        }
        struct timeval tv;
        tv.tv_sec = nLeft / 1000;
        tv.tv_usec = (nLeft % 1000) * 1000;
        if (setsockopt(socket.native_handle(), SOL_SOCKET, nOption, &tv, sizeof(tv)) != 0) {
            ec = boost::system::error_code(errno, boost::system::system_category());
            return false;
        }
        return true;
    }
};

typedef boost::asio::ssl::stream<CDeadlineSocket> CRPCTLSStream;

class AcceptedConnectionImpl;

/** The byte device behind a connection's text stream: TLS or plain, handshake on first use. */
class CConnectionStreamBuf : public std::streambuf
{
public:
    CConnectionStreamBuf(CRPCTLSStream& streamIn, bool fUseTLSIn)
        : tlsStream(streamIn), fUseTLS(fUseTLSIn), fNeedHandshake(fUseTLSIn), fReadFailed(false), fWriteFailed(false)
    {
        setg(vchIn, vchIn, vchIn);
        setp(vchOut, vchOut + sizeof(vchOut));
    }

protected:
    int_type underflow() override
    {
        if (gptr() < egptr())
            return traits_type::to_int_type(*gptr());
        if (fReadFailed || (fNeedHandshake && !Handshake(boost::asio::ssl::stream_base::server)))
            return traits_type::eof();
        boost::system::error_code ec;
        size_t n;
        if (fUseTLS)
            n = tlsStream.read_some(boost::asio::buffer(vchIn, sizeof(vchIn)), ec);
        else
            n = tlsStream.next_layer().read_some(boost::asio::buffer(vchIn, sizeof(vchIn)), ec);
        if (ec || n == 0) {
            // The end of the client's requests; a reply may still go out.
            fReadFailed = true;
            return traits_type::eof();
        }
        setg(vchIn, vchIn, vchIn + n);
        return traits_type::to_int_type(*gptr());
    }

    int_type overflow(int_type ch) override
    {
        if (!Flush())
            return traits_type::eof();
        if (!traits_type::eq_int_type(ch, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(ch);
            pbump(1);
        }
        return traits_type::not_eof(ch);
    }

    int sync() override { return Flush() ? 0 : -1; }

private:
    CRPCTLSStream& tlsStream;
    const bool fUseTLS;
    bool fNeedHandshake;
    bool fReadFailed;
    bool fWriteFailed;
    char vchIn[16384];
    char vchOut[16384];

    bool Handshake(boost::asio::ssl::stream_base::handshake_type type)
    {
        fNeedHandshake = false;
        boost::system::error_code ec;
        tlsStream.handshake(type, ec);
        if (ec) {
            LogPrint("rpc", "ThreadRPCServer TLS handshake failed: %s\n", ec.message());
            fReadFailed = fWriteFailed = true;
            return false;
        }
        return true;
    }

    bool Flush()
    {
        if (fWriteFailed || (fNeedHandshake && !Handshake(boost::asio::ssl::stream_base::client)))
            return false;
        const size_t nSize = pptr() - pbase();
        if (nSize == 0)
            return true;
        boost::system::error_code ec;
        if (fUseTLS)
            boost::asio::write(tlsStream, boost::asio::buffer(pbase(), nSize), ec);
        else
            boost::asio::write(tlsStream.next_layer(), boost::asio::buffer(pbase(), nSize), ec);
        setp(vchOut, vchOut + sizeof(vchOut));
        if (ec) {
            fWriteFailed = true;
            return false;
        }
        return true;
    }
};

/** Live connections, so that the server's stop can wake the ones waiting for their client. */
std::mutex cs_liveConnections;
std::set<AcceptedConnectionImpl*> setLiveConnections;

class AcceptedConnectionImpl : public AcceptedConnection
{
public:
    AcceptedConnectionImpl(boost::asio::io_context& io, boost::asio::ssl::context& context, bool fUseTLS)
        : sslStream(io, context), buf(sslStream, fUseTLS), ioStream(&buf) {}

    std::iostream& stream() override { return ioStream; }

    std::string peer_address_to_string() const override { return peer.address().to_string(); }

    void close() override
    {
        ioStream.flush();
        boost::system::error_code ec;
        sslStream.lowest_layer().shutdown(tcp::socket::shutdown_both, ec);
        sslStream.lowest_layer().close(ec);
    }

    void SetTimeout(int64_t nMillis) { sslStream.next_layer().SetTimeout(nMillis); }

    /** Makes a blocked read or write return at once; safe from another thread. */
    void Interrupt() { ::shutdown(sslStream.lowest_layer().native_handle(), SHUT_RDWR); }

    CRPCTLSStream sslStream;
    tcp::endpoint peer;

private:
    CConnectionStreamBuf buf;
    std::iostream ioStream;
};

/** Registers a connection as live for its scope. */
class CLiveConnection
{
public:
    explicit CLiveConnection(AcceptedConnectionImpl* connIn) : conn(connIn)
    {
        std::lock_guard<std::mutex> lock(cs_liveConnections);
        setLiveConnections.insert(conn);
    }
    ~CLiveConnection()
    {
        std::lock_guard<std::mutex> lock(cs_liveConnections);
        setLiveConnections.erase(conn);
    }

private:
    AcceptedConnectionImpl* conn;
};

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

void ServiceConnection(AcceptedConnectionImpl* conn);
void RPCListen(std::shared_ptr<tcp::acceptor> acceptor, boost::asio::ssl::context& context, bool fUseTLS);

void RPCAcceptHandler(std::shared_ptr<tcp::acceptor> acceptor, boost::asio::ssl::context& context, bool fUseTLS,
                      std::shared_ptr<AcceptedConnectionImpl> conn, const boost::system::error_code& error)
{
    if (error != boost::asio::error::operation_aborted && acceptor->is_open())
        RPCListen(acceptor, context, fUseTLS);

    if (error) {
        LogPrintf("%s: Error: %s\n", "RPCAcceptHandler", error.message());
        return;
    }

    {
        CLiveConnection live(conn.get());
        // Replies are written whole, so waiting to coalesce small segments only adds latency.
        boost::system::error_code ecOption;
        conn->sslStream.lowest_layer().set_option(tcp::no_delay(true), ecOption);
        // Reads and writes block, bounded by the socket's time-outs.
        conn->sslStream.lowest_layer().native_non_blocking(false, ecOption);
        try {
            if (!ClientAllowed(conn->peer.address())) {
                if (!fUseTLS) {
                    conn->SetTimeout(nRequestTimeoutMillis);
                    conn->stream() << HTTPError(HTTP_STATUS_FORBIDDEN, false) << std::flush;
                }
            } else {
                ServiceConnection(conn.get());
            }
        } catch (const std::exception& e) {
            LogPrintf("%s: Error: %s\n", "RPCAcceptHandler", e.what());
        }
    }
    // Closed only once the stop can no longer reach it, so it never touches a reused descriptor.
    conn->close();
}

void RPCListen(std::shared_ptr<tcp::acceptor> acceptor, boost::asio::ssl::context& context, bool fUseTLS)
{
    std::shared_ptr<AcceptedConnectionImpl> conn =
        std::make_shared<AcceptedConnectionImpl>(static_cast<boost::asio::io_context&>(acceptor->get_executor().context()), context, fUseTLS);
    acceptor->async_accept(conn->sslStream.lowest_layer(), conn->peer,
                           [acceptor, &context, fUseTLS, conn](const boost::system::error_code& error) {
                               RPCAcceptHandler(acceptor, context, fUseTLS, conn, error);
                           });
}

/** Runs one parsed request object; throws its JSON-RPC error object. */
json_spirit::Value ExecuteRequest(JSONRequest& jreq, const json_spirit::Value& valRequest)
{
    jreq.parse(valRequest);
    return tableRPC.execute(jreq.strMethod, jreq.params);
}

json_spirit::Object JSONRPCExecOne(const json_spirit::Value& req)
{
    JSONRequest jreq;
    try {
        const json_spirit::Value result = ExecuteRequest(jreq, req);
        return JSONRPCReplyObj(result, json_spirit::Value::null, jreq.id);
    } catch (const json_spirit::Object& objError) {
        return JSONRPCReplyObj(json_spirit::Value::null, objError, jreq.id);
    } catch (const std::exception& e) {
        return JSONRPCReplyObj(json_spirit::Value::null, JSONRPCError(RPCERR_PARSE, e.what()), jreq.id);
    }
}

/** Answers the JSON-RPC request in strRequest; false when the connection must end after it. */
bool ServeJSONRPC(AcceptedConnectionImpl* conn, const std::string& strRequest, bool fKeepAlive)
{
    JSONRequest jreq;
    try {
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
            const json_spirit::Value result = ExecuteRequest(jreq, valRequest);
            strReply = JSONRPCReply(result, json_spirit::Value::null, jreq.id);
        } else if (valRequest.type() == json_spirit::array_type) {
            strReply = JSONRPCExecBatch(valRequest.get_array());
        } else {
            throw JSONRPCError(RPCERR_PARSE, "Top-level object parse error");
        }

        conn->SetTimeout(nRequestTimeoutMillis);
        conn->stream() << HTTPReplyHeader(HTTP_STATUS_OK, fKeepAlive, strReply.size(), "application/json") << strReply << std::flush;
        return fKeepAlive && conn->stream().good();
    } catch (const json_spirit::Object& objError) {
        conn->SetTimeout(nRequestTimeoutMillis);
        ErrorReply(conn->stream(), objError, jreq.id);
    } catch (const std::exception& e) {
        conn->SetTimeout(nRequestTimeoutMillis);
        ErrorReply(conn->stream(), JSONRPCError(RPCERR_PARSE, e.what()), jreq.id);
    }
    return false;
}

void ServiceConnection(AcceptedConnectionImpl* conn)
{
    std::iostream& stream = conn->stream();
    while (!ShutdownRequested()) {
        // One deadline for the whole request, the wait for it on a kept-alive connection included.
        conn->SetTimeout(nRequestTimeoutMillis);

        int nProto = 0;
        std::string strMethod, strURI;
        if (!ReadHTTPRequestLine(stream, nProto, strMethod, strURI))
            break;

        std::map<std::string, std::string> mapHeaders;
        const int nLen = ReadHTTPHeaders(stream, mapHeaders);
        if (stream.fail()) {
            if (!stream.eof()) {
                // Over the header caps; the connection itself still works.
                stream.clear();
                stream << HTTPError(HTTP_STATUS_BAD_REQUEST, false) << std::flush;
            }
            break;
        }
        NormaliseHTTPConnectionHeader(mapHeaders, nProto);
        const bool fKeepAlive = mapHeaders["connection"] != "close" && GetBoolArg("-rpckeepalive", true);

        const bool fRPC = strURI == "/";
        const RPCRESTHandler handler = pRESTHandler.load();
        const bool fREST = !fRPC && strURI.compare(0, 6, "/rest/") == 0 && GetBoolArg("-rest", false) && handler;
        if (!fRPC && !fREST) {
            stream << HTTPError(HTTP_STATUS_NOT_FOUND, false) << std::flush;
            break;
        }

        // Credentials before the body: an unauthenticated client never gets a body buffered.
        if (fRPC) {
            if (mapHeaders.count("authorization") == 0) {
                stream << HTTPError(HTTP_STATUS_UNAUTHORIZED, false) << std::flush;
                break;
            }
            if (!HTTPAuthorized(mapHeaders)) {
                LogPrintf("ThreadRPCServer incorrect password attempt from %s\n", conn->peer_address_to_string());
                MilliSleep(250);
                stream << HTTPError(HTTP_STATUS_UNAUTHORIZED, false) << std::flush;
                break;
            }
        }

        if (nLen > MAX_HTTP_BODY_SIZE) {
            stream << HTTPError(HTTP_STATUS_REQUEST_ENTITY_TOO_LARGE, false) << std::flush;
            break;
        }
        std::string strRequest;
        bool fBodyComplete = true;
        if (nLen > 0)
            fBodyComplete = ReadHTTPMessageBody(stream, nLen, strRequest) == HTTP_STATUS_OK;

        if (fREST) {
            // The request boundary is lost with a cut-short body.
            if (!fBodyComplete || !handler(conn, strURI, mapHeaders, fKeepAlive) || !fKeepAlive)
                break;
            continue;
        }

        // A cut-short body stays empty and is answered as a parse error, if the client still listens.
        if (!fBodyComplete)
            stream.clear();
        if (!ServeJSONRPC(conn, strRequest, fKeepAlive && fBodyComplete))
            break;
    }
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

std::string JSONRPCExecBatch(const json_spirit::Array& vReq)
{
    json_spirit::Array ret;
    for (const json_spirit::Value& req : vReq)
        ret.push_back(JSONRPCExecOne(req));
    return json_spirit::write_string(json_spirit::Value(ret), false) + "\n";
}

void StartRPCThreads()
{
    rpc_allow_subnets.clear();
    rpc_allow_subnets.push_back(CSubNet("127.0.0.0/8"));
    rpc_allow_subnets.push_back(CSubNet("::1"));
    if (mapMultiArgs.count("-rpcallowip")) {
        for (const std::string& strAllow : mapMultiArgs["-rpcallowip"]) {
            CSubNet subnet(strAllow);
            if (!subnet.IsValid()) {
                InitRPCError(strprintf("Invalid -rpcallowip subnet: %s. Valid are a single IP (e.g. 1.2.3.4), a network/netmask (e.g. 1.2.3.4/255.255.255.0) or a network/CIDR (e.g. 1.2.3.4/24).", strAllow));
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

    rpc_worker_group.reset(new boost::thread_group());
    for (int64_t i = 0; i < nThreads; i++)
        rpc_worker_group->create_thread([] { rpc_io_service->run(); });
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

    StopRPCTimers();

    rpc_io_service->stop();
    {
        std::lock_guard<std::mutex> lock(cs_liveConnections);
        for (AcceptedConnectionImpl* conn : setLiveConnections)
            conn->Interrupt();
    }
    cvBlockChange.notify_all();

    if (rpc_worker_group)
        rpc_worker_group->join_all();
    rpc_dummy_work.reset();
    rpc_worker_group.reset();
    rpc_ssl_context.reset();
    rpc_io_service.reset();
}
