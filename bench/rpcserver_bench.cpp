// JSON-RPC calls per second over kept-alive connections with 1, 4 and 16 clients on loopback,
// against the same clients talking to a minimal HTTP responder on the same Asio. The ratio
// (server calls per second over responder replies per second) is the server's own overhead:
// request parsing, authentication, JSON and dispatch. The call is "getblockcount" (a row this
// benchmark adds: lock-free, returning the active chain's height read under cs_main).

#include "chainparams.h"
#include "main.h"
#include "sync.h"
#include "rpcserver.h"
#include "util.h"
#include "utilstrencodings.h"

#include <benchmark/benchmark.h>

#include <boost/asio.hpp>
#include <boost/filesystem.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using boost::asio::ip::tcp;

const char* const BODY = R"({"jsonrpc":"1.0","id":1,"method":"getblockcount","params":[]})";

std::string RequestText()
{
    const std::string strBody = BODY;
    return "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Basic " + EncodeBase64("bench:benchpassword") +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(strBody.size()) + "\r\n\r\n" + strBody;
}

/** A kept-alive client on a plain socket; every read gives up after five seconds. */
class CBenchClient
{
public:
    explicit CBenchClient(int nPort)
    {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        struct timeval tv = {5, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        struct sockaddr_in addr = {};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(nPort);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        fOk = connect(fd, (struct sockaddr*)&addr, sizeof(addr)) == 0;
    }
    ~CBenchClient() { ::close(fd); }

    /** One request and its whole reply; false when the connection failed. */
    bool Call(const std::string& strRequest)
    {
        if (::send(fd, strRequest.data(), strRequest.size(), MSG_NOSIGNAL) != ssize_t(strRequest.size()))
            return false;
        size_t nEnd;
        while ((nEnd = strBuffer.find("\r\n\r\n")) == std::string::npos)
            if (!Fill())
                return false;
        const size_t nPos = strBuffer.find("Content-Length: ");
        if (nPos == std::string::npos || nPos > nEnd)
            return false;
        const size_t nTotal = nEnd + 4 + size_t(atoi(strBuffer.c_str() + nPos + 16));
        while (strBuffer.size() < nTotal)
            if (!Fill())
                return false;
        strBuffer.erase(0, nTotal);
        return true;
    }

    bool fOk;

private:
    int fd;
    std::string strBuffer;

    bool Fill()
    {
        char buf[16384];
        const ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
        if (n <= 0)
            return false;
        strBuffer.append(buf, n);
        return true;
    }
};

/**
 * The baseline: a thread per connection reading each request's headers and Content-Length
 * body with Asio and answering a fixed JSON reply, kept alive.
 */
class CEchoResponder
{
public:
    CEchoResponder() : acceptor(io, tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0))
    {
        thread = std::thread([this] { AcceptLoop(); });
    }
    ~CEchoResponder()
    {
        fStop = true;
        boost::system::error_code ec;
        // Wake the blocking accept with one last connection.
        CBenchClient wake(Port());
        thread.join();
        for (std::thread& t : vWorkers)
            t.join();
    }
    int Port() const { return acceptor.local_endpoint().port(); }

private:
    boost::asio::io_context io;
    tcp::acceptor acceptor;
    std::thread thread;
    std::vector<std::thread> vWorkers;
    std::atomic<bool> fStop{false};

    void AcceptLoop()
    {
        while (!fStop) {
            auto socket = std::make_shared<tcp::socket>(io);
            boost::system::error_code ec;
            acceptor.accept(*socket, ec);
            if (ec || fStop)
                break;
            vWorkers.emplace_back([socket] { Serve(*socket); });
        }
    }

    static void Serve(tcp::socket& socket)
    {
        const std::string strReply = "{\"result\":-1,\"error\":null,\"id\":1}\n";
        const std::string strHead = "HTTP/1.1 200 OK\r\nConnection: keep-alive\r\nContent-Length: " + std::to_string(strReply.size()) +
                                    "\r\nContent-Type: application/json\r\nServer: echo\r\n\r\n";
        boost::asio::streambuf buf;
        boost::system::error_code ec;
        socket.set_option(tcp::no_delay(true), ec);
        while (true) {
            const size_t nHead = boost::asio::read_until(socket, buf, "\r\n\r\n", ec);
            if (ec)
                return;
            std::string strHeaders(boost::asio::buffers_begin(buf.data()), boost::asio::buffers_begin(buf.data()) + nHead);
            buf.consume(nHead);
            const size_t nPos = strHeaders.find("Content-Length: ");
            const size_t nLen = nPos == std::string::npos ? 0 : size_t(atoi(strHeaders.c_str() + nPos + 16));
            if (buf.size() < nLen)
                boost::asio::read(socket, buf, boost::asio::transfer_exactly(nLen - buf.size()), ec);
            if (ec)
                return;
            buf.consume(nLen);
            const std::string strOut = strHead + strReply;
            boost::asio::write(socket, boost::asio::buffer(strOut), ec);
            if (ec)
                return;
        }
    }
};

json_spirit::Value BenchBlockCount(const json_spirit::Array& params, bool fHelp)
{
    if (fHelp || !params.empty())
        throw std::runtime_error("getblockcount");
    LOCK(cs_main);
    return chainActive.Height();
}

const CRPCCommand vBenchCommands[] = {
    {"blockchain", "getblockcount", &BenchBlockCount, true, true, false},
};

/** The RPC server on loopback for the whole run, stopped at exit. */
class CBenchServer
{
public:
    CBenchServer()
    {
        SelectParams(CBaseChainParams::REGTEST);
        pathTemp = boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("tolva_rpcbench_%%%%-%%%%");
        boost::filesystem::create_directories(pathTemp);
        mapArgs["-datadir"] = pathTemp.string();
        {
            boost::asio::io_context io;
            tcp::acceptor probe(io, tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
            nPort = probe.local_endpoint().port();
        }
        mapArgs["-rpcport"] = std::to_string(nPort);
        mapArgs["-rpcuser"] = "bench";
        mapArgs["-rpcpassword"] = "benchpassword";
        // A connection holds its worker while it lives, so every client needs one.
        mapArgs["-rpcthreads"] = "16";
        tableRPC.AppendCommands(vBenchCommands, 1);
        if (RPCIsInWarmup())
            SetRPCWarmupFinished();
        StartRPCThreads();
    }
    ~CBenchServer()
    {
        StopRPCThreads();
        boost::system::error_code ec;
        boost::filesystem::remove_all(pathTemp, ec);
    }
    int nPort;

private:
    boost::filesystem::path pathTemp;
};

/** Calls per second of nClients kept-alive clients over about nMillis milliseconds. */
double CallsPerSecond(int nPort, int nClients, int nMillis)
{
    const std::string strRequest = RequestText();
    std::atomic<int64_t> nCalls(0);
    std::atomic<bool> fFailed(false);
    const auto tEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMillis);
    std::vector<std::thread> vThreads;
    const auto tStart = std::chrono::steady_clock::now();
    for (int i = 0; i < nClients; i++) {
        vThreads.emplace_back([&] {
            CBenchClient client(nPort);
            if (!client.fOk) {
                fFailed = true;
                return;
            }
            int64_t n = 0;
            while (std::chrono::steady_clock::now() < tEnd) {
                if (!client.Call(strRequest)) {
                    fFailed = true;
                    break;
                }
                n++;
            }
            nCalls += n;
        });
    }
    for (std::thread& t : vThreads)
        t.join();
    const double dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - tStart).count();
    return fFailed ? 0.0 : double(nCalls) / dSeconds;
}

void RPCServerVersusEcho(benchmark::State& state)
{
    static CBenchServer server;
    static CEchoResponder echo;
    const int nClients = state.range(0);
    double dRPC = 0, dEcho = 0;
    for (auto _ : state) {
        // Interleaved rounds, so that a change in the machine's load touches both sides alike.
        const int nRounds = 5;
        for (int i = 0; i < nRounds; i++) {
            dRPC += CallsPerSecond(server.nPort, nClients, 400) / nRounds;
            dEcho += CallsPerSecond(echo.Port(), nClients, 400) / nRounds;
        }
    }
    if (dRPC == 0 || dEcho == 0)
        state.SkipWithError("a client failed");
    state.counters["rpc_calls_per_s"] = dRPC;
    state.counters["echo_replies_per_s"] = dEcho;
    state.counters["ratio"] = dEcho > 0 ? dRPC / dEcho : 0;
}

} // namespace

BENCHMARK(RPCServerVersusEcho)->Arg(1)->Arg(4)->Arg(16)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
