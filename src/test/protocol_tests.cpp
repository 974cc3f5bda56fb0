#include "protocol.h"

#include "netbase.h"
#include "streams.h"
#include "utilstrencodings.h"
#include "version.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(protocol_tests, AddressDefaults)
{
    CAddress addr;
    EXPECT_EQ(addr.nServices, (uint64_t)NODE_NETWORK);
    EXPECT_EQ(addr.nTime, 100000000u);
    EXPECT_EQ(addr.nLastTry, 0);

    CAddress seed(CService("198.51.100.7", 14440), 5);
    EXPECT_EQ(seed.nServices, 5u);
    EXPECT_EQ(seed.nTime, 100000000u);
    EXPECT_EQ(seed.ToStringIPPort(), "198.51.100.7:14440");
    seed.nTime = 7;
    seed.nLastTry = 9;
    seed.Init();
    EXPECT_EQ(seed.nServices, (uint64_t)NODE_NETWORK);
    EXPECT_EQ(seed.nTime, 100000000u);
    EXPECT_EQ(seed.nLastTry, 0);
}

TEST(protocol_tests, AddressFormPerStream)
{
    CAddress addr(CService("192.0.2.1", 14440), NODE_NETWORK);
    addr.nTime = 0x01020304;
    addr.nLastTry = 12345; // never serialized
    const std::string strService = "00000000000000000000ffffc0000201" "3868"; // port big-endian
    const std::string strServices = "0100000000000000";
    const std::string strTime = "04030201";

    const struct {
        int nType, nVersion;
        std::string strHex;
    } cases[] = {
        {SER_DISK, 1010000, "50690f00" + strTime + strServices + strService},
        {SER_NETWORK, CADDR_TIME_VERSION, strTime + strServices + strService},
        {SER_NETWORK, CADDR_TIME_VERSION - 1, strServices + strService},
        {SER_GETHASH, PROTOCOL_VERSION, strServices + strService},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.strHex.size() / 2);
        CDataStream ss(c.nType, c.nVersion);
        ss << addr;
        EXPECT_EQ(HexStr(ss.begin(), ss.end()), c.strHex);
        EXPECT_EQ(GetSerializeSize(addr, c.nType, c.nVersion), c.strHex.size() / 2);

        CAddress read;
        read.nTime = 1;
        read.nLastTry = 2;
        ss >> read;
        EXPECT_TRUE(ss.empty());
        EXPECT_EQ(read, addr);
        EXPECT_EQ(read.nServices, addr.nServices);
        EXPECT_EQ(read.nTime, c.strHex.find(strTime) == std::string::npos ? 100000000u : addr.nTime);
        EXPECT_EQ(read.nLastTry, 0);
    }
}
