#include "rpcserver.h"

#include "main.h"
#include "txverify.h"
#include "util.h"
#include "utilstrencodings.h"
#include "utiltime.h"
#include "warnings.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <set>
#include <stdexcept>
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

        std::string strHelp;
        try {
            Array params;
            pcmd->pfnHandler(params, true);
        } catch (const std::exception& e) {
            strHelp = e.what();
        }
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
            if (std::chrono::steady_clock::now() < itFirst->second.deadline) {
                cond.wait_until(lock, itFirst->second.deadline);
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
