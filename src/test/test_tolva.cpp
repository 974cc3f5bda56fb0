/*
 * Runs the test program and supplies the helpers its tests share for vector files, hex and
 * polling. main appends a listener that owns one temporary root. Before each test the listener
 * points -datadir at a directory below that root and resets process-wide state, and after it
 * checks that $HOME is still empty. The helpers report bad input through ADD_FAILURE, so the
 * running test is marked failed but goes on with an empty result. $HOME also leads back to the
 * root, which lets RemoveTestRootOfThisProcess work without the listener.
 */
#include "test/test_tolva.h"

#include "logratelimit.h"
#include "netbase.h"
#include "util.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <fstream>
#include <sstream>
#include <thread>

std::string TestVectorsDir()
{
    const char* env = std::getenv("TOLVA_TESTVECTORS");
    // A variable that is set but empty counts as unset.
    if (env && *env) return env;
    return TOLVA_TESTVECTORS_DIR;
}

std::string ReadTestVectorFile(const std::string& name)
{
    std::string path = TestVectorsDir() + "/" + name;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        ADD_FAILURE() << "cannot open test vector file " << path;
        return "";
    }
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<std::map<std::string, std::string>> ParseTestVectorEntries(const std::string& text)
{
    std::vector<std::map<std::string, std::string>> entries;
    std::map<std::string, std::string> current;
    std::istringstream in(text);
    std::string line;
    // Blocks without a key give no entry, so repeated blank lines or a comment-only header add
    // nothing. The clear() is needed because a moved-from map is valid but not guaranteed empty.
    auto flush = [&]() {
        if (!current.empty()) entries.push_back(std::move(current));
        current.clear();
    };
    while (std::getline(in, line)) {
        // The file is opened in binary, so CRLF endings keep their '\r'. Left in place, it would
        // make a blank line non-empty and merge neighbouring entries.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) {
            flush();
            continue;
        }
        if (line[0] == '#') continue;
        size_t pos = line.find(" = ");
        if (pos == std::string::npos) continue;
        current[line.substr(0, pos)] = line.substr(pos + 3);
    }
    // The last entry often has no blank line after it.
    flush();
    return entries;
}

bool WaitForCondition(const std::function<bool()>& cond, int nMillis, int nStepMillis)
{
    // nStepMillis must not be zero. The division rounds down: 100 and 30 give three polls, then
    // the final one after about 90 ms. Time spent inside cond is not counted.
    for (int i = 0; i < nMillis / nStepMillis; i++) {
        if (cond())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(nStepMillis));
    }
    return cond();
}

std::vector<unsigned char> ParseHexForTest(const std::string& hex)
{
    std::vector<unsigned char> out;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    if (hex.size() % 2 != 0) {
        ADD_FAILURE() << "odd-length hex: " << hex;
        return out;
    }
    for (size_t i = 0; i < hex.size(); i += 2) {
        int hi = nibble(hex[i]), lo = nibble(hex[i + 1]);
        if (hi < 0 || lo < 0) {
            ADD_FAILURE() << "bad hex: " << hex;
            // Drops the bytes decoded so far, so a caller gets no partial result.
            return {};
        }
        out.push_back((unsigned char)(hi << 4 | lo));
    }
    return out;
}

namespace {

/**
 * Gives every test a data directory of its own under one temporary root, and a home directory
 * that must stay empty: a test that writes into $HOME (the default data directory) fails the run.
 */
class CTestDirectories : public ::testing::EmptyTestEventListener
{
public:
    boost::filesystem::path pathRoot;
    boost::filesystem::path pathHome;
    bool fHomeTouched = false;

    CTestDirectories()
    {
        // RemoveTestRootOfThisProcess recognises the root by this prefix and by the name "home"
        // below it; change them together.
        pathRoot = boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("tolva-tests-%%%%-%%%%-%%%%");
        pathHome = pathRoot / "home";
        boost::filesystem::create_directories(pathHome);
        setenv("HOME", pathHome.string().c_str(), 1);
    }

    void OnTestStart(const ::testing::TestInfo& info) override
    {
        const boost::filesystem::path pathData = pathRoot / (std::string(info.test_suite_name()) + "." + info.name());
        boost::filesystem::create_directories(pathData);
        mapArgs["-datadir"] = pathData.string();
        ClearDatadirCache();
        // Proxies are process-wide; a test that set one must not route the next one's sockets.
        ResetProxies();
        // So is the log limiter: what earlier tests' peers wrote must not hold back this one's lines.
        g_peerLogLimiter.Clear();
    }

    void OnTestEnd(const ::testing::TestInfo& info) override
    {
        if (!boost::filesystem::is_empty(pathHome)) {
            std::cerr << "error: " << info.test_suite_name() << "." << info.name() << " wrote into $HOME ("
                      << pathHome.string() << ")" << std::endl;
            fHomeTouched = true;
            boost::system::error_code ec;
            // Emptied here so that the next test is not blamed for these files.
            for (boost::filesystem::directory_iterator it(pathHome), end; it != end; ++it)
                boost::filesystem::remove_all(it->path(), ec);
        }
    }
};

} // namespace

void RemoveTestRootOfThisProcess()
{
    const char* pszHome = std::getenv("HOME");
    if (!pszHome) return;
    const boost::filesystem::path pathHome(pszHome);
    // Both names must match before anything is deleted. If $HOME was never redirected, its parent
    // would be a real directory tree.
    if (pathHome.filename() == "home" && pathHome.parent_path().filename().string().rfind("tolva-tests-", 0) == 0) {
        boost::system::error_code ec;
        boost::filesystem::remove_all(pathHome.parent_path(), ec);
    }
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // The listener list takes ownership, so main must not delete this object.
    CTestDirectories* pdirs = new CTestDirectories();
    ::testing::UnitTest::GetInstance()->listeners().Append(pdirs);
    const int nResult = RUN_ALL_TESTS();
    const bool fHomeTouched = pdirs->fHomeTouched;
    boost::system::error_code ec;
    boost::filesystem::remove_all(pdirs->pathRoot, ec);
    // A write into $HOME fails the run even when each test passed.
    return fHomeTouched ? 1 : nResult;
}
