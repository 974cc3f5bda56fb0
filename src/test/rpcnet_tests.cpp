#include "test/chain_harness.h"
#include "test/rpc_call.h"

#include "json/json_spirit_writer.h"
#include "chainparams.h"
#include "main.h"
#include "net.h"
#include "netbase.h"
#include "rpcserver.h"
#include "utiltime.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace json_spirit;
using rpctest::Call;
using rpctest::CallError;
using rpctest::P;

namespace {

/** A regtest node with an empty peer list and added-node list; peers it lists are its own. */
class RPCNetTest : public ::testing::Test
{
protected:
    CChainHarness node;
    std::vector<CNode*> vPeers;
    std::vector<std::string> vAddedSaved;

    void SetUp() override
    {
        RegisterNodeSignals(GetNodeSignals());
        LOCK(cs_vAddedNodes);
        vAddedSaved.swap(vAddedNodes);
    }

    void TearDown() override
    {
        std::vector<CNode*> vDrop;
        {
            LOCK(cs_vNodes);
            vDrop = vNodes;
            vNodes.clear();
        }
        for (CNode* pnode : vDrop)
            delete pnode;
        UnregisterNodeSignals(GetNodeSignals());
        LOCK(cs_vAddedNodes);
        vAddedNodes.swap(vAddedSaved);
    }

    CNode* AddPeer(const std::string& strIP, bool fInbound)
    {
        CNode* pnode = new CNode(INVALID_SOCKET, CAddress(CService(strIP, Params().GetDefaultPort())), "", fInbound);
        LOCK(cs_vNodes);
        vNodes.push_back(pnode);
        return pnode;
    }
};

} // namespace

TEST_F(RPCNetTest, NoPeers)
{
    EXPECT_EQ(Call("getconnectioncount").get_int(), 0);
    EXPECT_EQ(write_string(Call("getpeerinfo")), "[]");
    EXPECT_EQ(Call("ping").type(), null_type);
    const Object info = Call("getnetworkinfo").get_obj();
    EXPECT_EQ(rpctest::Names(info), (std::vector<std::string>{"version", "subversion", "protocolversion", "localservices",
                                                             "timeoffset", "connections", "networks", "relayfee",
                                                             "localaddresses"}));
    EXPECT_EQ(find_value(info, "version").get_int(), 1010000);
    EXPECT_EQ(find_value(info, "subversion").get_str(), "/TLX Core:1.1.0/");
    EXPECT_EQ(find_value(info, "protocolversion").get_int(), 70719);
    EXPECT_EQ(find_value(info, "localservices").get_str().size(), 16u);
    EXPECT_EQ(find_value(info, "connections").get_int(), 0);
    const Array networks = find_value(info, "networks").get_array();
    ASSERT_EQ(networks.size(), 3u);
    const char* names[] = {"ipv4", "ipv6", "onion"};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(rpctest::Names(networks[i].get_obj()), (std::vector<std::string>{"name", "limited", "reachable", "proxy"}));
        EXPECT_EQ(find_value(networks[i].get_obj(), "name").get_str(), names[i]);
        // Other tests of this process may have set proxies: the answer follows the settings.
        CService proxy;
        const enum Network net = static_cast<enum Network>(NET_IPV4 + i);
        EXPECT_EQ(find_value(networks[i].get_obj(), "proxy").get_str(), GetProxy(net, proxy) ? proxy.ToStringIPPort() : "");
        EXPECT_EQ(find_value(networks[i].get_obj(), "limited").get_bool(), IsLimited(net));
    }
    const Object totals = Call("getnettotals").get_obj();
    EXPECT_EQ(rpctest::Names(totals), (std::vector<std::string>{"totalbytesrecv", "totalbytessent", "timemillis"}));
}

TEST_F(RPCNetTest, PeerObjectsAndTheirOrder)
{
    CNode* pOut = AddPeer("127.0.0.2", false);
    CNode* pIn = AddPeer("127.0.0.3", true);
    pOut->nPingNonceSent = 1;
    pOut->nPingUsecStart = GetTimeMicros() - 500000;
    EXPECT_EQ(Call("getconnectioncount").get_int(), 2);

    const Array peers = Call("getpeerinfo").get_array();
    ASSERT_EQ(peers.size(), 2u);
    const Object& out = peers[0].get_obj();
    EXPECT_EQ(rpctest::Names(out),
              (std::vector<std::string>{"id", "addr", "services", "lastsend", "lastrecv", "bytessent", "bytesrecv",
                                        "conntime", "pingtime", "pingwait", "version", "subver", "inbound",
                                        "startingheight", "banscore", "synced_headers", "synced_blocks", "inflight",
                                        "whitelisted"}));
    EXPECT_EQ(find_value(out, "addr").get_str(), "127.0.0.2:" + std::to_string(Params().GetDefaultPort()));
    EXPECT_FALSE(find_value(out, "inbound").get_bool());
    EXPECT_GE(find_value(out, "pingwait").get_real(), 0.4);
    EXPECT_EQ(find_value(out, "services").get_str().size(), 16u);
    EXPECT_EQ(find_value(out, "synced_headers").get_int(), -1);
    // No ping outstanding: no "pingwait".
    const Object& in = peers[1].get_obj();
    EXPECT_TRUE(find_value(in, "inbound").get_bool());
    EXPECT_EQ(find_value(in, "pingwait").type(), null_type);
    EXPECT_EQ(find_value(in, "id").get_int(), (int)pIn->GetId());

    // Asking for pings queues one on every peer.
    EXPECT_EQ(Call("ping").type(), null_type);
    EXPECT_TRUE(pOut->fPingQueued);
    EXPECT_TRUE(pIn->fPingQueued);

    // A peer without chain-side state lacks those four members but still ends with "whitelisted".
    FinalizeNode(pIn->GetId());
    const Array peers2 = Call("getpeerinfo").get_array();
    EXPECT_EQ(rpctest::Names(peers2[1].get_obj()).size(), 14u);
    EXPECT_EQ(rpctest::Names(peers2[1].get_obj()).back(), "whitelisted");
    InitializeNode(pIn->GetId(), pIn);
}

TEST_F(RPCNetTest, AddedNodes)
{
    EXPECT_EQ(Call("addnode", P("10.0.0.1:18444", "add")).type(), null_type);
    EXPECT_EQ(Call("addnode", P("127.0.0.2", "add")).type(), null_type);
    EXPECT_EQ(CallError("addnode", P("10.0.0.1:18444", "add")), std::make_pair(-23, std::string("Error: Node already added")));
    EXPECT_EQ(CallError("addnode", P("10.0.0.9", "remove")), std::make_pair(-24, std::string("Error: Node has not been added.")));
    // The command word is exact.
    EXPECT_EQ(CallError("addnode", P("10.0.0.9", "Add")).first, -1);
    EXPECT_EQ(write_string(Call("getaddednodeinfo", P(false))),
              "[{\"addednode\":\"10.0.0.1:18444\"},{\"addednode\":\"127.0.0.2\"}]");
    EXPECT_EQ(CallError("getaddednodeinfo", P(true, "10.0.0.9")).first, -24);
    EXPECT_EQ(CallError("getaddednodeinfo", P(false, "10.0.0.9")).first, -24);

    // Resolved, with the connection state of each address.
    AddPeer("127.0.0.2", true);
    const Array info = Call("getaddednodeinfo", P(true)).get_array();
    ASSERT_EQ(info.size(), 2u);
    EXPECT_EQ(write_string(info[0]), "{\"addednode\":\"10.0.0.1:18444\",\"connected\":false,\"addresses\":"
                                     "[{\"address\":\"10.0.0.1:18444\",\"connected\":\"false\"}]}");
    EXPECT_EQ(write_string(info[1]), "{\"addednode\":\"127.0.0.2\",\"connected\":true,\"addresses\":"
                                     "[{\"address\":\"127.0.0.2:" + std::to_string(Params().GetDefaultPort()) +
                                         "\",\"connected\":\"inbound\"}]}");

    EXPECT_EQ(Call("addnode", P("10.0.0.1:18444", "remove")).type(), null_type);
    EXPECT_EQ(write_string(Call("getaddednodeinfo", P(false))), "[{\"addednode\":\"127.0.0.2\"}]");
}

TEST_F(RPCNetTest, OneTryConnectsOnceWithoutListing)
{
    const int hListen = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(hListen, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    ASSERT_EQ(bind(hListen, (sockaddr*)&addr, sizeof(addr)), 0);
    ASSERT_EQ(listen(hListen, 4), 0);
    socklen_t len = sizeof(addr);
    ASSERT_EQ(getsockname(hListen, (sockaddr*)&addr, &len), 0);
    const std::string strDest = "127.0.0.1:" + std::to_string(ntohs(addr.sin_port));

    EXPECT_EQ(Call("addnode", P(strDest, "onetry")).type(), null_type);
    EXPECT_EQ(Call("getconnectioncount").get_int(), 1);
    EXPECT_EQ(find_value(Call("getpeerinfo").get_array()[0].get_obj(), "addr").get_str(), strDest);
    // Already connected by that name: nothing more.
    EXPECT_EQ(Call("addnode", P(strDest, "onetry")).type(), null_type);
    EXPECT_EQ(Call("getconnectioncount").get_int(), 1);
    EXPECT_EQ(write_string(Call("getaddednodeinfo", P(false))), "[]");
    close(hListen);
}
