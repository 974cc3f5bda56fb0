/*
 * Answers RPC calls about the node's peer-to-peer side: its connections, the list of added nodes,
 * traffic totals and network settings. A handler takes the JSON parameters and a help flag and
 * returns a JSON value; on a help request or unsuitable parameters it throws its usage text as
 * std::runtime_error. The state lies in globals: vNodes under cs_vNodes, vAddedNodes under
 * cs_vAddedNodes and mapLocalHost under cs_mapLocalHost. No handler takes one of these locks while
 * holding another, so they have no order among themselves to keep; new code should hold to that.
 */
#include "rpcserver.h"

#include "chainparams.h"
#include "clientversion.h"
#include "main.h"
#include "net.h"
#include "netbase.h"
#include "protocol.h"
#include "sync.h"
#include "timedata.h"
#include "tinyformat.h"
#include "util.h"
#include "utiltime.h"
#include "version.h"

#include <list>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using namespace json_spirit;

Value getconnectioncount(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 0)
        throw std::runtime_error(
            "getconnectioncount\n"
            "\nReturns the number of connections to other nodes.\n"
            "\nbResult:\n"
            "n          (numeric) The connection count\n"
            "\nExamples:\n" +
            HelpExampleCli("getconnectioncount", "") + HelpExampleRpc("getconnectioncount", ""));

    // The peer list changes as nodes connect and drop, so even its size is read under the lock.
    LOCK(cs_vNodes);
    return (int)vNodes.size();
}

// Sets a flag on the current peers and returns null at once: nothing is sent and no answer is
// awaited here. The caller reads the outcome later through getpeerinfo, from pingtime and
// pingwait.
Value ping(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 0)
        throw std::runtime_error(
            "ping\n"
            "\nRequests that a ping be sent to all other nodes, to measure ping time.\n"
            "Results provided in getpeerinfo, pingtime and pingwait fields are decimal seconds.\n"
            "Ping command is handled in queue with all other commands, so it measures processing backlog, not just network ping.\n"
            "\nExamples:\n" +
            HelpExampleCli("ping", "") + HelpExampleRpc("ping", ""));

    LOCK(cs_vNodes);
    for (CNode* pnode : vNodes)
        pnode->fPingQueued = true;
    return Value::null;
}

// Works in two phases: peer statistics are copied while cs_vNodes is held, then the JSON is built
// from the copies with the lock released. The fields from GetNodeStateStats are read in the second
// phase, so they can be slightly newer than the rest.
Value getpeerinfo(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 0)
        throw std::runtime_error(
            "getpeerinfo\n"
            "\nReturns data about each connected network node as a json array of objects.\n"
            "\nbResult:\n"
            "[\n"
            "  {\n"
            "    \"id\": n,                   (numeric) Peer index\n"
            "    \"addr\":\"host:port\",      (string) The ip address and port of the peer\n"
            "    \"addrlocal\":\"ip:port\",   (string) local address\n"
            "    \"services\":\"xxxxxxxxxxxxxxxx\",   (string) The services offered\n"
            "    \"lastsend\": ttt,           (numeric) The time in seconds since epoch (Jan 1 1970 GMT) of the last send\n"
            "    \"lastrecv\": ttt,           (numeric) The time in seconds since epoch (Jan 1 1970 GMT) of the last receive\n"
            "    \"bytessent\": n,            (numeric) The total bytes sent\n"
            "    \"bytesrecv\": n,            (numeric) The total bytes received\n"
            "    \"conntime\": ttt,           (numeric) The connection time in seconds since epoch (Jan 1 1970 GMT)\n"
            "    \"pingtime\": n,             (numeric) ping time\n"
            "    \"pingwait\": n,             (numeric) ping wait\n"
            "    \"version\": v,              (numeric) The peer version, such as 70719\n"
            "    \"subver\": \"/TLX Core:x.x.x.x/\",  (string) The string version\n"
            "    \"inbound\": true|false,     (boolean) Inbound (true) or Outbound (false)\n"
            "    \"startingheight\": n,       (numeric) The starting height (block) of the peer\n"
            "    \"banscore\": n,             (numeric) The ban score\n"
            "    \"synced_headers\": n,       (numeric) The last header we have in common with this peer\n"
            "    \"synced_blocks\": n,        (numeric) The last block we have in common with this peer\n"
            "    \"inflight\": [\n"
            "       n,                        (numeric) The heights of blocks we're currently asking from this peer\n"
            "       ...\n"
            "    ]\n"
            "  }\n"
            "  ,...\n"
            "]\n"
            "\nExamples:\n" +
            HelpExampleCli("getpeerinfo", "") + HelpExampleRpc("getpeerinfo", ""));

    std::vector<CNodeStats> vstats;
    {
        LOCK(cs_vNodes);
        vstats.reserve(vNodes.size());
        for (CNode* pnode : vNodes) {
            CNodeStats stats;
            // Copied by value because a CNode pointer must not be used once the lock is released;
            // the peer may be gone by then.
            pnode->copyStats(stats);
            vstats.push_back(stats);
        }
    }

    Array ret;
    for (const CNodeStats& stats : vstats) {
        Object obj;
        CNodeStateStats statestats;
        // Looked up by id after cs_vNodes was released, so the peer may have disconnected since
        // the copy. A false return is not an error: the peer is still listed, without banscore,
        // synced_headers, synced_blocks and inflight.
        const bool fStateStats = GetNodeStateStats(stats.nodeid, statestats);
        obj.push_back(Pair("id", stats.nodeid));
        obj.push_back(Pair("addr", stats.addrName));
        if (!stats.addrLocal.empty())
            obj.push_back(Pair("addrlocal", stats.addrLocal));
        // A bit field sent as 16 hex digits with leading zeros: 5 gives 0000000000000005. As text
        // it is not rounded by clients that hold JSON numbers as doubles.
        obj.push_back(Pair("services", strprintf("%016x", stats.nServices)));
        obj.push_back(Pair("lastsend", stats.nLastSend));
        obj.push_back(Pair("lastrecv", stats.nLastRecv));
        obj.push_back(Pair("bytessent", stats.nSendBytes));
        obj.push_back(Pair("bytesrecv", stats.nRecvBytes));
        obj.push_back(Pair("conntime", stats.nTimeConnected));
        obj.push_back(Pair("pingtime", stats.dPingTime));
        if (stats.dPingWait > 0.0)
            obj.push_back(Pair("pingwait", stats.dPingWait));
        obj.push_back(Pair("version", stats.nVersion));
        obj.push_back(Pair("subver", stats.cleanSubVer));
        obj.push_back(Pair("inbound", stats.fInbound));
        obj.push_back(Pair("startingheight", stats.nStartingHeight));
        if (fStateStats) {
            obj.push_back(Pair("banscore", statestats.nMisbehaviorScore));
            obj.push_back(Pair("synced_headers", statestats.nSyncHeight));
            obj.push_back(Pair("synced_blocks", statestats.nCommonHeight));
            Array heights;
            for (int nHeight : statestats.vHeightInFlight)
                heights.emplace_back(nHeight);
            obj.push_back(Pair("inflight", heights));
        }
        obj.push_back(Pair("whitelisted", stats.fWhitelisted));
        ret.push_back(obj);
    }
    return ret;
}

// Edits vAddedNodes or makes a single connection attempt, depending on the command. Names are
// matched by exact text, so "host" and "host:14440" are two entries even if they lead to the same
// peer. Adding or removing changes the list alone and opens or closes no connection here.
Value addnode(const Array& params, bool fHelp)
{
    std::string strCommand;
    // Read before the usage check, because that check tests the command's text. The size test
    // guards the index; with another count strCommand stays empty and the usage text is thrown.
    if (params.size() == 2)
        strCommand = params[1].get_str();
    if (fHelp || params.size() != 2 || (strCommand != "onetry" && strCommand != "add" && strCommand != "remove"))
        throw std::runtime_error(
            "addnode \"node\" \"add|remove|onetry\"\n"
            "\nAttempts add or remove a node from the addnode list.\n"
            "Or try a connection to a node once.\n"
            "\nArguments:\n"
            "1. \"node\"     (string, required) The node (see getpeerinfo for nodes)\n"
            "2. \"command\"  (string, required) 'add' to add a node to the list, 'remove' to remove a node from the list, 'onetry' to try a connection to the node once\n"
            "\nExamples:\n" +
            HelpExampleCli("addnode", "\"192.168.0.6:14440\" \"onetry\"") +
            HelpExampleRpc("addnode", "\"192.168.0.6:14440\", \"onetry\""));

    const std::string strNode = params[0].get_str();

    if (strCommand == "onetry") {
        CAddress addr;
        // The address is left blank and the node passed as text. The outcome is not looked at, so
        // a null reply does not mean that the peer is connected.
        OpenNetworkConnection(addr, nullptr, strNode.c_str());
        return Value::null;
    }

    // Held from the search to the change. Otherwise another thread could add the same name in
    // between, or invalidate the iterator before erase uses it.
    LOCK(cs_vAddedNodes);
    // Stops at the match or at end(). Both commands rely on this one search: add needs end(), so
    // that it creates no duplicate, and remove needs a match, since erase(end()) is undefined.
    std::vector<std::string>::iterator it = vAddedNodes.begin();
    for (; it != vAddedNodes.end(); it++)
        if (strNode == *it)
            break;

    if (strCommand == "add") {
        if (it != vAddedNodes.end())
            throw JSONRPCError(RPCERR_NODE_ALREADY_ADDED, "Error: Node already added");
        vAddedNodes.push_back(strNode);
    } else if (strCommand == "remove") {
        if (it == vAddedNodes.end())
            throw JSONRPCError(RPCERR_NODE_NOT_ADDED, "Error: Node has not been added.");
        vAddedNodes.erase(it);
    }
    return Value::null;
}

// Copies the wanted names under cs_vAddedNodes, resolves them, then compares the addresses with
// the connected peers under cs_vNodes. With dns false it stops after the copy. Entries whose
// look-up failed are written while resolving, so they come before the resolved ones and the reply
// may not follow the order of vAddedNodes.
Value getaddednodeinfo(const Array& params, bool fHelp)
{
    if (fHelp || params.size() < 1 || params.size() > 2)
        throw std::runtime_error(
            "getaddednodeinfo dns ( \"node\" )\n"
            "\nReturns information about the given added node, or all added nodes\n"
            "(note that onetry addnodes are not listed here)\n"
            "If dns is false, only a list of added nodes will be provided,\n"
            "otherwise connected information will also be available.\n"
            "\nArguments:\n"
            "1. dns        (boolean, required) If false, only a list of added nodes will be provided, otherwise connected information will also be available.\n"
            "2. \"node\"   (string, optional) If provided, return information about this specific node, otherwise all nodes are returned.\n"
            "\nResult:\n"
            "[\n"
            "  {\n"
            "    \"addednode\" : \"192.168.0.201\",   (string) The node ip address\n"
            "    \"connected\" : true|false,          (boolean) If connected\n"
            "    \"addresses\" : [\n"
            "       {\n"
            "         \"address\" : \"192.168.0.201:14440\",  (string) The tolva server host and port\n"
            "         \"connected\" : \"outbound\"           (string) connection, inbound or outbound\n"
            "       }\n"
            "       ,...\n"
            "     ]\n"
            "  }\n"
            "  ,...\n"
            "]\n"
            "\nExamples:\n" +
            HelpExampleCli("getaddednodeinfo", "true") + HelpExampleCli("getaddednodeinfo", "true \"192.168.0.201\"") +
            HelpExampleRpc("getaddednodeinfo", "true, \"192.168.0.201\""));

    const bool fDns = params[0].get_bool();

    std::list<std::string> laddedNodes;
    // Without a name the whole list is copied, and an empty list gives an empty reply. A given
    // name that is not listed is an error instead.
    if (params.size() == 1) {
        LOCK(cs_vAddedNodes);
        for (const std::string& strAddNode : vAddedNodes)
            laddedNodes.push_back(strAddNode);
    } else {
        const std::string strNode = params[1].get_str();
        LOCK(cs_vAddedNodes);
        for (const std::string& strAddNode : vAddedNodes) {
            if (strAddNode == strNode) {
                laddedNodes.push_back(strAddNode);
                break;
            }
        }
        if (laddedNodes.empty())
            throw JSONRPCError(RPCERR_NODE_NOT_ADDED, "Error: Node has not been added.");
    }

    Array ret;
    if (!fDns) {
        for (const std::string& strAddNode : laddedNodes) {
            Object obj;
            obj.push_back(Pair("addednode", strAddNode));
            ret.push_back(obj);
        }
        return ret;
    }

    // Names are resolved with no lock held: a look-up may wait on DNS.
    std::list<std::pair<std::string, std::vector<CService>>> laddedAddreses;
    for (const std::string& strAddNode : laddedNodes) {
        std::vector<CService> vservNode;
        // The chain's default port is passed for names that carry no port of their own.
        if (Lookup(strAddNode.c_str(), vservNode, Params().GetDefaultPort(), fNameLookup, 0)) {
            laddedAddreses.push_back(std::make_pair(strAddNode, vservNode));
        } else {
            // A failed look-up is reported as not connected with an empty address list, so one bad
            // name does not fail the whole call.
            Object obj;
            obj.push_back(Pair("addednode", strAddNode));
            obj.push_back(Pair("connected", false));
            Array addresses;
            obj.push_back(Pair("addresses", addresses));
            ret.push_back(obj);
        }
    }

    // Taken after the look-ups and kept to the end, so that the names are compared with one
    // unchanging state of vNodes.
    LOCK(cs_vNodes);
    for (const auto& entry : laddedAddreses) {
        Object obj;
        obj.push_back(Pair("addednode", entry.first));
        Array addresses;
        // Becomes true when at least one address of the name matches a peer. If a name has two
        // addresses and the second belongs to an outbound peer, the addresses show "false" and
        // "outbound" and this flag is true. It is written after the loop over the addresses
        // because it depends on them.
        bool fConnected = false;
        for (const CService& addrNode : entry.second) {
            bool fFound = false;
            Object node;
            node.push_back(Pair("address", addrNode.ToString()));
            for (CNode* pnode : vNodes) {
                if (pnode->addr == addrNode) {
                    fFound = true;
                    fConnected = true;
                    node.push_back(Pair("connected", pnode->fInbound ? "inbound" : "outbound"));
                    // Stopping at the first match keeps the object to one connected field; a
                    // second peer at the same address would add the key again.
                    break;
                }
            }
            // At address level this field is text: "inbound", "outbound" or "false". The field of
            // the same name on the node is a JSON boolean.
            if (!fFound)
                node.push_back(Pair("connected", "false"));
            addresses.push_back(node);
        }
        obj.push_back(Pair("connected", fConnected));
        obj.push_back(Pair("addresses", addresses));
        ret.push_back(obj);
    }
    return ret;
}

// Reads static counters of CNode rather than going through vNodes, and takes no lock itself. The
// values are read one after another, so they are not an exact joint snapshot.
Value getnettotals(const Array& params, bool fHelp)
{
    if (fHelp || params.size() > 0)
        throw std::runtime_error(
            "getnettotals\n"
            "\nReturns information about network traffic, including bytes in, bytes out,\n"
            "and current time.\n"
            "\nResult:\n"
            "{\n"
            "  \"totalbytesrecv\": n,   (numeric) Total bytes received\n"
            "  \"totalbytessent\": n,   (numeric) Total Bytes sent\n"
            "  \"timemillis\": t        (numeric) Total cpu time\n"
            "}\n"
            "\nExamples:\n" +
            HelpExampleCli("getnettotals", "") + HelpExampleRpc("getnettotals", ""));

    Object obj;
    obj.push_back(Pair("totalbytesrecv", CNode::GetTotalBytesRecv()));
    obj.push_back(Pair("totalbytessent", CNode::GetTotalBytesSent()));
    // Lets a client work out a rate from two replies: 5000 more bytes with timemillis 2000 higher
    // is 2500 bytes per second.
    obj.push_back(Pair("timemillis", GetTimeMillis()));
    return obj;
}

// Builds the networks array for getnetworkinfo by counting through the enum from 0 to NET_MAX - 1.
// NET_UNROUTABLE is left out, as it is no network to connect through.
static Array GetNetworksInfo()
{
    Array networks;
    for (int n = 0; n < NET_MAX; ++n) {
        const enum Network network = static_cast<enum Network>(n);
        if (network == NET_UNROUTABLE)
            continue;
        CService proxy;
        Object obj;
        const bool fProxy = GetProxy(network, proxy);
        obj.push_back(Pair("name", GetNetworkName(network)));
        obj.push_back(Pair("limited", IsLimited(network)));
        obj.push_back(Pair("reachable", IsReachable(network)));
        // The proxy variable is used only if GetProxy returned true. Otherwise the field is an
        // empty string, so the key is present for each network listed.
        obj.push_back(Pair("proxy", fProxy ? proxy.ToStringIPPort() : std::string()));
        networks.push_back(obj);
    }
    return networks;
}

// Gathers build constants, settings and live state into one object. The locks are taken in short
// separate blocks, so connections and localaddresses may show slightly different moments.
Value getnetworkinfo(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 0)
        throw std::runtime_error(
            "getnetworkinfo\n"
            "\nReturns an object containing various state info regarding P2P networking.\n"
            "\nResult:\n"
            "{\n"
            "  \"version\": xxxxx,                      (numeric) the server version\n"
            "  \"subversion\": \"/TLX Core:x.x.x.x/\",     (string) the server subversion string\n"
            "  \"protocolversion\": xxxxx,              (numeric) the protocol version\n"
            "  \"localservices\": \"xxxxxxxxxxxxxxxx\", (string) the services we offer to the network\n"
            "  \"timeoffset\": xxxxx,                   (numeric) the time offset\n"
            "  \"connections\": xxxxx,                  (numeric) the number of connections\n"
            "  \"networks\": [                          (array) information per network\n"
            "  {\n"
            "    \"name\": \"xxx\",                     (string) network (ipv4, ipv6 or onion)\n"
            "    \"limited\": true|false,               (boolean) is the network limited using -onlynet?\n"
            "    \"reachable\": true|false,             (boolean) is the network reachable?\n"
            "    \"proxy\": \"host:port\"               (string) the proxy that is used for this network, or empty if none\n"
            "  }\n"
            "  ,...\n"
            "  ],\n"
            "  \"relayfee\": x.xxxxxxxx,                (numeric) minimum relay fee for non-free transactions in TLX/kb\n"
            "  \"localaddresses\": [                    (array) list of local addresses\n"
            "  {\n"
            "    \"address\": \"xxxx\",                 (string) network address\n"
            "    \"port\": xxx,                         (numeric) network port\n"
            "    \"score\": xxx                         (numeric) relative score\n"
            "  }\n"
            "  ,...\n"
            "  ]\n"
            "}\n"
            "\nExamples:\n" +
            HelpExampleCli("getnetworkinfo", "") + HelpExampleRpc("getnetworkinfo", ""));

    Object obj;
    obj.push_back(Pair("version", CLIENT_VERSION));
    obj.push_back(Pair("subversion", FormatSubVersion(CLIENT_NAME, CLIENT_VERSION, std::vector<std::string>())));
    obj.push_back(Pair("protocolversion", PROTOCOL_VERSION));
    obj.push_back(Pair("localservices", strprintf("%016x", nLocalServices)));
    obj.push_back(Pair("timeoffset", GetTimeOffset()));
    {
        // Scoped so that cs_vNodes is free again before GetNetworksInfo runs and cs_mapLocalHost
        // is taken.
        LOCK(cs_vNodes);
        obj.push_back(Pair("connections", (int)vNodes.size()));
    }
    obj.push_back(Pair("networks", GetNetworksInfo()));
    // The fee for 1000 bytes, so the kilobyte in the reported rate is 1000 bytes, not 1024.
    // ValueFromAmount turns the integer amount into its JSON form.
    obj.push_back(Pair("relayfee", ValueFromAmount(minRelayTxFee.GetFee(1000))));
    Array localAddresses;
    {
        // Entries are copied into JSON under the lock; an empty map gives an empty array.
        LOCK(cs_mapLocalHost);
        for (const auto& item : mapLocalHost) {
            Object rec;
            rec.push_back(Pair("address", item.first.ToString()));
            rec.push_back(Pair("port", item.second.nPort));
            rec.push_back(Pair("score", item.second.nScore));
            localAddresses.push_back(rec);
        }
    }
    obj.push_back(Pair("localaddresses", localAddresses));
    return obj;
}
