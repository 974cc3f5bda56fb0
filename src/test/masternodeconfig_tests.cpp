#include "masternodeconfig.h"

#include "base58.h"
#include "chainparams.h"
#include "key.h"
#include "secret_scan.h"
#include "util.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <boost/filesystem/fstream.hpp>

#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace fs = boost::filesystem;

namespace {

const char* const HEADER =
    "# Masternode config file\n"
    "# Format: alias IP:port masternodeprivkey collateral_output_txid collateral_output_index\n"
    "# Example: mn1 127.0.0.2:14440 <masternode_private_key> "
    "2bcd3c84c84f87eaa86e4e56834c92927a07f9e18718810b92e0d0324456a67c 0\n";

const char* const TXID = "2bcd3c84c84f87eaa86e4e56834c92927a07f9e18718810b92e0d0324456a67c";
const std::string NOT_AN_ADDRESS = "\n(the second field must be an IP address with a port, such as 1.2.3.4:14440)";

class MasternodeConfigTest : public ::testing::Test
{
protected:
    fs::path pathTemp;

    void SetUp() override
    {
        mapArgsSaved = mapArgs;
        fHadParams = AreBaseParamsConfigured();
        if (fHadParams) networkSaved = Params().NetworkID();
        pathTemp = fs::temp_directory_path() / fs::unique_path("tolva-mnconf-test-%%%%-%%%%-%%%%");
        fs::create_directories(pathTemp);
        mapArgs["-datadir"] = pathTemp.string();
        UseNetwork(CBaseChainParams::MAIN);
    }

    void TearDown() override
    {
        mapArgs = mapArgsSaved;
        if (fHadParams) SelectParams(networkSaved);
        ClearDatadirCache();
        boost::system::error_code ec;
        fs::remove_all(pathTemp, ec);
    }

    static void UseNetwork(CBaseChainParams::Network network)
    {
        SelectParams(network);
        ClearDatadirCache();
    }

    static void WriteFile(const std::string& text)
    {
        fs::ofstream f(GetMasternodeConfigFile(), std::ios::binary | std::ios::trunc);
        f << text;
    }

    static std::string ReadFile()
    {
        fs::ifstream f(GetMasternodeConfigFile(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }

private:
    std::map<std::string, std::string> mapArgsSaved;
    bool fHadParams = false;
    CBaseChainParams::Network networkSaved = CBaseChainParams::MAIN;
};

} // namespace

TEST_F(MasternodeConfigTest, MissingFileIsCreatedWithTheHeader)
{
    CMasternodeConfig config;
    std::string strErr;
    ASSERT_FALSE(fs::exists(GetMasternodeConfigFile()));
    EXPECT_TRUE(config.read(strErr));
    EXPECT_EQ(ReadFile(), HEADER);
    EXPECT_EQ(fs::status(GetMasternodeConfigFile()).permissions() & fs::all_all, fs::owner_read | fs::owner_write);
    EXPECT_TRUE(config.entryList().empty());
    EXPECT_EQ(config.getCount(), -1);

    // The header's example line is a comment, so reading the new file again finds nothing.
    EXPECT_TRUE(config.read(strErr));
    EXPECT_EQ(config.getCount(), -1);
}

TEST_F(MasternodeConfigTest, LinesAndPortsByNetwork)
{
    struct Case {
        CBaseChainParams::Network network;
        std::string text;
        bool fOk;
        int nEntries;
        std::string strErr;
    };
    const std::string mainLine = std::string("mn1 127.0.0.2:14440 key ") + TXID + " 0";
    // Error messages quote the line with its private key replaced.
    const std::string mainQuoted = std::string("\"mn1 127.0.0.2:14440 <private key> ") + TXID + " 0\"";
    const std::string testLine = std::string("mn2 127.0.0.3:24440 key ") + TXID + " 1 extra fields";
    const Case cases[] = {
        {CBaseChainParams::MAIN, mainLine + "\n", true, 1, ""},
        {CBaseChainParams::MAIN, "\n# comment\n  #also a comment\n" + mainLine + "\n", true, 1, ""},
        {CBaseChainParams::TESTNET, testLine + "\n", true, 1, ""},
        {CBaseChainParams::TESTNET, mainLine + "\n", false, 0,
         "Invalid port detected in masternode.conf\nLine: 1\n" + mainQuoted + "\n(14440 could be used only on mainnet)"},
        {CBaseChainParams::REGTEST, "\n#c\n" + mainLine + "\n", false, 0,
         "Invalid port detected in masternode.conf\nLine: 3\n" + mainQuoted + "\n(14440 could be used only on mainnet)"},
        {CBaseChainParams::MAIN, std::string("mn3 127.0.0.2 key ") + TXID + " 0\n", false, 0,
         std::string("Invalid port detected in masternode.conf\nLine: 1\n\"mn3 <hidden> <private key> ") + TXID +
             " 0\"\n(must be 14440 for mainnet)"},
        // An address that is no address, and a collateral id that is no transaction id.
        {CBaseChainParams::MAIN, std::string("mn4 nowhere:14440 secretkey ") + TXID + " 0\n", false, 0,
         std::string("Invalid address detected in masternode.conf\nLine: 1\n\"mn4 <hidden> <private key> ") + TXID +
             " 0\"" + NOT_AN_ADDRESS},
        {CBaseChainParams::REGTEST, std::string("mn4 300.1.1.1:24440 secretkey ") + TXID + " 0\n", false, 0,
         std::string("Invalid address detected in masternode.conf\nLine: 1\n\"mn4 <hidden> <private key> ") + TXID +
             " 0\"" + NOT_AN_ADDRESS},
        {CBaseChainParams::MAIN, "mn5 127.0.0.2:14440 secretkey not-a-txid 0\n", false, 0,
         "Invalid collateral transaction id in masternode.conf\nLine: 1\n\"mn5 127.0.0.2:14440 <private key> <hidden> 0\"\n"
         "(must be 64 hexadecimal digits)"},
        {CBaseChainParams::MAIN, "mn5 127.0.0.2:14440 secretkey " + std::string(TXID).substr(1) + "g 0\n", false, 0,
         "Invalid collateral transaction id in masternode.conf\nLine: 1\n\"mn5 127.0.0.2:14440 <private key> <hidden> 0\"\n"
         "(must be 64 hexadecimal digits)"},
        {CBaseChainParams::MAIN, "mn5 127.0.0.2:14440 secretkey " + std::string(TXID).substr(2) + " 0\n", false, 0,
         "Invalid collateral transaction id in masternode.conf\nLine: 1\n\"mn5 127.0.0.2:14440 <private key> <hidden> 0\"\n"
         "(must be 64 hexadecimal digits)"},
        {CBaseChainParams::MAIN, mainLine + "\n   \n", false, 1, "Could not parse masternode.conf\nLine: 2\n\"   \""},
        {CBaseChainParams::MAIN, "\n\n mn1\t127.0.0.2:14440  secretkey\n", false, 0,
         "Could not parse masternode.conf\nLine: 3\n\" mn1\t127.0.0.2:14440  <private key>\""},
        {CBaseChainParams::MAIN, "mn1 127.0.0.2:14440\n", false, 0,
         "Could not parse masternode.conf\nLine: 1\n\"mn1 127.0.0.2:14440\""},
    };
    for (const Case& c : cases) {
        UseNetwork(c.network);
        WriteFile(c.text);
        CMasternodeConfig config;
        std::string strErr;
        EXPECT_EQ(config.read(strErr), c.fOk) << c.text;
        EXPECT_EQ(static_cast<int>(config.entryList().size()), c.nEntries) << c.text;
        EXPECT_EQ(strErr, c.strErr) << c.text;
        fs::remove(GetMasternodeConfigFile());
    }
}

// A line the reader refuses is shown to the user and may reach the log: whatever its shape, the
// masternode private key in it is masked wherever it stands, by what it is, and bytes that are
// not text are shown escaped.
TEST_F(MasternodeConfigTest, RefusedLinesNeverShowThePrivateKey)
{
    CKey key;
    key.MakeNewKey(true);
    const std::string K = CNorvaneSecret(key).ToString();
    ASSERT_TRUE(HoldsDecodableSecret(K));
    // One character changed: no longer decodable, but still most of the secret.
    std::string KTypo = K;
    KTypo[20] = KTypo[20] == 'z' ? 'y' : 'z';
    const std::string T = TXID;
    const std::string M = "<private key>";
    const std::string H = "<hidden>";
    const std::string parse = "Could not parse masternode.conf\nLine: 1\n";
    const std::string badAddress = "Invalid address detected in masternode.conf\nLine: 1\n";
    const std::string badPort = "Invalid port detected in masternode.conf\nLine: 1\n";
    const std::string badTxid = "Invalid collateral transaction id in masternode.conf\nLine: 1\n";
    const std::string mustMain = "\n(must be 14440 for mainnet)";
    const std::string mustHex = "\n(must be 64 hexadecimal digits)";
    const std::string keyOut = "A masternode private key stands outside its place in masternode.conf\nLine: 1\n";
    const std::string order = "\n(the third field is the masternode private key: alias IP:port masternodeprivkey "
                              "collateral_output_txid collateral_output_index)";
    const struct {
        const char* pszName;
        std::string line;
        std::string strErr;
    } cases[] = {
        {"alias missing", "127.0.0.2:14440 " + K + " " + T + " 0", parse + "\"127.0.0.2:14440 " + H + " " + M + " " + H + "\""},
        {"alias missing, an extra field", "127.0.0.2:14440 " + K + " " + T + " 0 x",
         keyOut + "\"127.0.0.2:14440 " + H + " " + M + " " + H + " " + H + "\"" + order},
        {"alias missing, mistyped key", "127.0.0.2:14440 " + KTypo + " " + T, parse + "\"127.0.0.2:14440 " + H + " " + M + "\""},
        {"a field before the address", "mn1 x 127.0.0.2:14440 " + K + " " + T + " 0",
         keyOut + "\"mn1 " + H + " " + M + " " + H + " " + H + " " + H + "\"" + order},
        {"key before the address", "mn1 " + K + " 127.0.0.2:14440 " + T + " 0",
         keyOut + "\"mn1 " + H + " " + M + " " + T + " 0\"" + order},
        {"key last", "mn1 127.0.0.2:14440 " + T + " 0 " + K,
         keyOut + "\"mn1 127.0.0.2:14440 " + M + " " + H + " " + H + "\"" + order},
        {"key as the alias", K + " 127.0.0.2:1 x " + T + " 0", keyOut + "\"" + H + " 127.0.0.2:1 " + M + " " + T + " 0\"" + order},
        {"key glued to other text", "mn1 127.0.0.2:1 x " + T + " 0 ab" + K + "cd",
         badPort + "\"mn1 127.0.0.2:1 " + M + " " + T + " 0 " + H + "\"" + mustMain},
        {"no address at all", "mn1 host " + KTypo + " " + T + " 0",
         badAddress + "\"mn1 " + H + " " + M + " " + T + " 0\"" + NOT_AN_ADDRESS},
        {"only the key", K, parse + "\"" + H + "\""},
        {"binary around the key", std::string("\x01\xff") + K + "\x7f 127.0.0.2:1 x " + T + " 0",
         badPort + "\"" + H + " 127.0.0.2:1 " + M + " " + T + " 0\"" + mustMain},
        {"binary in the key position", "mn1 127.0.0.2:14440 \x02" + K + "\x1b " + T,
         parse + "\"mn1 127.0.0.2:14440 " + M + " " + T + "\""},
        {"a line ending in a carriage return", "mn1 127.0.0.2:1 " + K + " " + T + " 0\r",
         badPort + "\"mn1 127.0.0.2:1 " + M + " " + T + " 0\\x0d\"" + mustMain},
        {"binary garbage", std::string("\x80\x00\x9b[2J", 6) + " \x05", parse + "\"" + H + " " + H + "\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        WriteFile(c.line + "\n");
        CMasternodeConfig config;
        std::string strErr;
        fPrintToConsole = true;
        ::testing::internal::CaptureStdout();
        EXPECT_FALSE(config.read(strErr));
        const std::string strLog = ::testing::internal::GetCapturedStdout();
        fPrintToConsole = false;
        EXPECT_EQ(strErr, c.strErr);
        for (const std::string& strShown : {strErr, strLog}) {
            EXPECT_FALSE(HoldsDecodableSecret(strShown)) << strShown;
            // Not even the most of a mistyped key.
            EXPECT_EQ(strShown.find(K.substr(22, 24)), std::string::npos) << strShown;
            for (unsigned char ch : strShown)
                EXPECT_TRUE(ch == '\n' || ch == '\t' || (ch >= 0x20 && ch < 0x7f)) << (int)ch;
        }
        fs::remove(GetMasternodeConfigFile());
    }
}

// A key mistyped with a character outside its alphabet (0, O, I, l) is split into short runs of
// key characters; one such character leaves a few thousand candidates that the key's checksum
// picks from. Wherever the mistyped key stands, and whether or not the typo also splits it with
// a blank, no part of it is shown but a short piece split off into the alias's place.
TEST_F(MasternodeConfigTest, MistypedKeysAreNeverShownInPart)
{
    CKey key;
    key.MakeNewKey(true);
    const std::string K = CNorvaneSecret(key).ToString();
    const std::string T = TXID;
    const std::string M = "<private key>";
    const std::string H = "<hidden>";
    const std::string line1 = "\nLine: 1\n";
    const std::string keyOut = "A masternode private key stands outside its place in masternode.conf";
    const std::string order = "\n(the third field is the masternode private key: alias IP:port masternodeprivkey "
                              "collateral_output_txid collateral_output_index)";
    // Each template: the line with the mistyped key as {K}, and the error the reader gives.
    const struct {
        std::string strLine;
        std::string strErr;
    } templates[] = {
        {"mn1 127.0.0.2:1 {K} " + T + " 0",
         "Invalid port detected in masternode.conf" + line1 + "\"mn1 127.0.0.2:1 " + M + " " + T + " 0\"\n(must be 14440 for mainnet)"},
        {"{K} 127.0.0.2:1 x " + T + " 0", keyOut + line1 + "\"" + H + " 127.0.0.2:1 " + M + " " + T + " 0\"" + order},
        {"mn1 {K} " + T + " 0 x", keyOut + line1 + "\"mn1 " + H + " " + M + " " + H + " " + H + "\"" + order},
        {"mn1 127.0.0.2:1{K} x " + T + " 0",
         "Invalid address detected in masternode.conf" + line1 + "\"mn1 " + H + " " + M + " " + T + " 0\"" + NOT_AN_ADDRESS},
        {"mn1 127.0.0.2:14440 x {K} 0", keyOut + line1 + "\"mn1 127.0.0.2:14440 " + M + " " + H + " 0\"" + order},
        {"mn1 127.0.0.2:1 x " + T + " {K}", keyOut + line1 + "\"mn1 127.0.0.2:1 " + M + " " + T + " " + H + "\"" + order},
        {"mn1 127.0.0.2:1 x " + T + " 0 {K}",
         "Invalid port detected in masternode.conf" + line1 + "\"mn1 127.0.0.2:1 " + M + " " + T + " 0 " + H + "\"\n(must be 14440 for mainnet)"},
        {"mn1 127.0.0.2:14440 {K}",
         "Could not parse masternode.conf" + line1 + "\"mn1 127.0.0.2:14440 " + M + "\""},
    };
    for (const char chWrong : {'0', 'O', 'I', 'l'}) {
        for (const size_t nAt : {size_t(1), size_t(17), size_t(26), size_t(40), K.size() - 2}) {
            std::string KTypo = K;
            KTypo[nAt] = chWrong;
            // The same typo, with a blank in place of the character before it.
            std::string KSplit = KTypo;
            KSplit[nAt - 1] = ' ';
            for (const auto& t : templates) {
                for (const std::string& strKey : {KTypo, KSplit}) {
                    std::string line = t.strLine;
                    line.replace(line.find("{K}"), 3, strKey);
                    SCOPED_TRACE(line);
                    WriteFile(line + "\n");
                    CMasternodeConfig config;
                    std::string strErr;
                    fPrintToConsole = true;
                    ::testing::internal::CaptureStdout();
                    EXPECT_FALSE(config.read(strErr));
                    const std::string strLog = ::testing::internal::GetCapturedStdout();
                    fPrintToConsole = false;
                    // The split key moves the fields after it by one: only the unsplit form has a known answer.
                    if (strKey == KTypo) EXPECT_EQ(strErr, t.strErr);
                    // A piece split off may stand where an alias is shown, but an alias is short:
                    // what stays hidden leaves far too many candidates.
                    const size_t nRun = 9;
                    for (const std::string& strShown : {strErr, strLog})
                        for (size_t i = 0; i + nRun <= K.size(); i++)
                            EXPECT_EQ(strShown.find(K.substr(i, nRun)), std::string::npos) << strShown;
                    fs::remove(GetMasternodeConfigFile());
                }
            }
        }
    }
}

// An accepted line's alias and output index reach the log and the start-up errors: a key typed
// there by mistake is masked like in a refused line.
TEST_F(MasternodeConfigTest, ShownAliasAndOutputIndex)
{
    CKey key;
    key.MakeNewKey(true);
    std::string K = CNorvaneSecret(key).ToString();
    K[30] = '0';
    const struct {
        std::string text;
        std::string strShownAlias;
        std::string strShownIndex;
    } cases[] = {
        {"mn1", "mn1", "<hidden>"},
        {"0", "0", "0"},
        {"4294967295", "4294967295", "4294967295"},
        {"12345678901", "12345678901", "<hidden>"},
        {"-1", "-1", "<hidden>"},
        {" 1", "<hidden>", "<hidden>"},
        {"", "<hidden>", "<hidden>"},
        {std::string(32, 'a'), std::string(32, 'a'), "<hidden>"},
        {std::string(33, 'a'), "<hidden>", "<hidden>"},
        {"a\x1b[2J", "<hidden>", "<hidden>"},
        {K, "<hidden>", "<hidden>"},
    };
    for (const auto& c : cases) {
        const CMasternodeConfig::CMasternodeEntry e(c.text, "1.2.3.4:1", "k", TXID, c.text);
        EXPECT_EQ(e.getShownAlias(), c.strShownAlias) << c.text;
        EXPECT_EQ(e.getShownOutputIndex(), c.strShownIndex) << c.text;
    }
}

/** The key with one character wrong in each way and place a typo takes, and split by a blank. */
static std::vector<std::pair<std::string, std::string>> MistypedForms(const std::string& K)
{
    std::vector<std::pair<std::string, std::string>> v;
    const size_t nLast = K.size() - 1;
    for (size_t nAt : {size_t(0), size_t(1), K.size() / 2, nLast}) {
        std::string strSub = K;
        strSub[nAt] = strSub[nAt] == 'z' ? 'y' : 'z';
        v.emplace_back("a key character changed at " + std::to_string(nAt), strSub);
        std::string strOut = K;
        strOut[nAt] = '0';
        v.emplace_back("a character outside the alphabet at " + std::to_string(nAt), strOut);
        v.emplace_back("a character lost at " + std::to_string(nAt), K.substr(0, nAt) + K.substr(nAt + 1));
        v.emplace_back("a character added at " + std::to_string(nAt), K.substr(0, nAt) + "k" + K.substr(nAt));
        v.emplace_back("a character outside the alphabet added at " + std::to_string(nAt), K.substr(0, nAt) + "_" + K.substr(nAt));
    }
    v.emplace_back("unchanged", K);
    return v;
}

/** Whether text holds more than a few characters in a row of key. */
static bool ShowsPartOf(const std::string& text, const std::string& key)
{
    const size_t nRun = 9;
    for (size_t i = 0; i + nRun <= key.size(); i++)
        if (text.find(key.substr(i, nRun)) != std::string::npos) return true;
    return false;
}

// A key, or a key with one character wrong, outside the key's place would be taken for that part
// and shown as it: the line is refused, on every network, with that part masked.
TEST_F(MasternodeConfigTest, KeysOneCharacterAwayAreRefusedOutsideTheirPlace)
{
    const std::string T = TXID;
    for (const CBaseChainParams::Network network : {CBaseChainParams::MAIN, CBaseChainParams::REGTEST}) {
        UseNetwork(network);
        const std::string strPort = network == CBaseChainParams::MAIN ? "14440" : "14441";
        CKey key;
        key.MakeNewKey(true);
        CKey keyUncompressed;
        keyUncompressed.MakeNewKey(false);
        for (const std::string& K : {CNorvaneSecret(key).ToString(), CNorvaneSecret(keyUncompressed).ToString()}) {
            for (const auto& form : MistypedForms(K)) {
                const std::string& KT = form.second;
                // The key's place holds a placeholder: only the mistyped key can be shown.
                for (const std::string& line : {KT + " 127.0.0.2:" + strPort + " x " + T + " 0",
                                                "mn1 127.0.0.2:" + strPort + " x " + T + " " + KT,
                                                "mn1 " + KT + " x " + T + " 0",
                                                "mn1 127.0.0.2:" + strPort + " x " + KT + " 0"}) {
                    SCOPED_TRACE(form.first + ": " + line);
                    WriteFile(line + "\n");
                    CMasternodeConfig config;
                    std::string strErr;
                    fPrintToConsole = true;
                    ::testing::internal::CaptureStdout();
                    EXPECT_FALSE(config.read(strErr));
                    const std::string strLog = ::testing::internal::GetCapturedStdout();
                    fPrintToConsole = false;
                    EXPECT_TRUE(config.entryList().empty());
                    EXPECT_EQ(strErr.substr(0, strErr.find('\n')), "A masternode private key stands outside its place in masternode.conf");
                    EXPECT_FALSE(ShowsPartOf(strErr, K)) << strErr;
                    EXPECT_FALSE(ShowsPartOf(strLog, K)) << strLog;
                    // An entry made of the same texts shows none of the key either.
                    const CMasternodeConfig::CMasternodeEntry e(KT, "127.0.0.2:1", "x", T, KT);
                    EXPECT_EQ(e.getShownAlias(), "<hidden>");
                    EXPECT_EQ(e.getShownOutputIndex(), "<hidden>");
                    fs::remove(GetMasternodeConfigFile());
                }
            }
        }
    }
    // Fields far from a key's length or alphabet are kept as before.
    UseNetwork(CBaseChainParams::MAIN);
    WriteFile("mn1 127.0.0.2:14440 x " + T + " 0\n" + std::string(30, 'a') + " 127.0.0.2:14440 x " + T + " 1\n");
    CMasternodeConfig config;
    std::string strErr;
    EXPECT_TRUE(config.read(strErr)) << strErr;
    EXPECT_EQ(config.entryList().size(), 2u);
}

// A key split by a blank leaves its first piece in the alias's place: whatever the length of the
// piece, no more than a few of its characters are shown, in the error or as the alias.
TEST_F(MasternodeConfigTest, AKeySplitByABlankShowsNoPieceOfIt)
{
    CKey key;
    key.MakeNewKey(true);
    const std::string K = CNorvaneSecret(key).ToString();
    for (size_t nSplit = 1; nSplit < K.size(); nSplit++) {
        const std::string strSplit = K.substr(0, nSplit) + " " + K.substr(nSplit);
        for (const std::string& line : {strSplit + " 127.0.0.2:14440 x " + std::string(TXID) + " 0",
                                        strSplit + " 127.0.0.2:14440 " + std::string(TXID) + " 0"}) {
            SCOPED_TRACE(line);
            WriteFile(line + "\n");
            CMasternodeConfig config;
            std::string strErr;
            EXPECT_FALSE(config.read(strErr));
            EXPECT_FALSE(ShowsPartOf(strErr, K)) << strErr;
            fs::remove(GetMasternodeConfigFile());
        }
        const CMasternodeConfig::CMasternodeEntry e(K.substr(0, nSplit), "127.0.0.2:1", "x", TXID, K.substr(nSplit));
        EXPECT_FALSE(ShowsPartOf(e.getShownAlias(), K)) << e.getShownAlias();
        EXPECT_FALSE(ShowsPartOf(e.getShownOutputIndex(), K)) << e.getShownOutputIndex();
    }
    // Short and word-like aliases are still shown.
    for (const char* pszAlias : {"mn1", "masternode12", "mn-frankfurt", "MN-01", "cold_2"}) {
        const CMasternodeConfig::CMasternodeEntry e(pszAlias, "127.0.0.2:1", "x", TXID, "0");
        EXPECT_EQ(e.getShownAlias(), pszAlias);
    }
}

TEST_F(MasternodeConfigTest, EntriesKeepTheirTexts)
{
    WriteFile(std::string("mn1 127.0.0.2:14440 secret ") + TXID + " 7 ignored\n");
    CMasternodeConfig config;
    std::string strErr;
    ASSERT_TRUE(config.read(strErr));
    ASSERT_EQ(config.entryList().size(), 1u);
    const CMasternodeConfig::CMasternodeEntry& e = config.entryList()[0];
    EXPECT_EQ(e.getAlias(), "mn1");
    EXPECT_EQ(e.getIp(), "127.0.0.2:14440");
    EXPECT_EQ(e.getPrivKey(), "secret");
    EXPECT_EQ(e.getTxHash(), TXID);
    EXPECT_EQ(e.getOutputIndex(), "7");
    EXPECT_EQ(config.getCount(), 0);
}

TEST(MasternodeConfigEntry, CountAndOutputIndex)
{
    CMasternodeConfig config;
    EXPECT_EQ(config.getCount(), -1);
    config.add("", "1.2.3.4:1", "k", TXID, "0");
    EXPECT_EQ(config.getCount(), -1);
    config.add("a", "1.2.3.4:1", "k", TXID, "0");
    config.add("b", "1.2.3.4:1", "k", TXID, "0");
    EXPECT_EQ(config.getCount(), 1);

    struct Case {
        const char* text;
        bool fOk;
        int n;
    };
    const Case cases[] = {
        {"1", true, 1}, {" 42", true, 42}, {"-3", true, -3}, {"5x", false, 0}, {"7Kq3x", false, 0},
        {"x", false, 0}, {"", false, 0}, {"99999999999", false, 0},
    };
    for (const Case& c : cases) {
        const CMasternodeConfig::CMasternodeEntry e("a", "ip", "k", TXID, c.text);
        int n = -100;
        EXPECT_EQ(e.castOutputIndex(n), c.fOk) << c.text;
        if (c.fOk) EXPECT_EQ(n, c.n) << c.text;
        else EXPECT_EQ(n, -100) << c.text;
    }
}
