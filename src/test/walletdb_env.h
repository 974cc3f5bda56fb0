#ifndef TOLVA_TEST_WALLETDB_ENV_H
#define TOLVA_TEST_WALLETDB_ENV_H

#include "db.h"
#include "util.h"

#include <boost/filesystem.hpp>

#include <map>
#include <string>

/**
 * bitdb opened entirely in memory for the life of the object, with the file strFile created in
 * it (none for an empty name); closing it drops every file in it. Throws when bitdb is already
 * open.
 */
class MockWalletDBEnv
{
public:
    explicit MockWalletDBEnv(const std::string& strFile = "wallet.dat")
    {
        bitdb.MakeMock();
        if (!strFile.empty())
            CDB db(strFile, "cr+");
    }
    ~MockWalletDBEnv()
    {
        bitdb.Flush(true);
        bitdb.Close();
    }
    MockWalletDBEnv(const MockWalletDBEnv&) = delete;
    MockWalletDBEnv& operator=(const MockWalletDBEnv&) = delete;
};

/**
 * A data directory of its own under the system's temporary directory, made the process's data
 * directory for the life of the object. bitdb opens there on the first handle; the destructor
 * closes it, restores the options and removes the directory.
 */
class TempWalletDataDir
{
public:
    boost::filesystem::path path;

    TempWalletDataDir()
    {
        mapArgsSaved = mapArgs;
        path = boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("tolva-walletdb-%%%%-%%%%-%%%%");
        boost::filesystem::create_directories(path);
        mapArgs["-datadir"] = path.string();
        ClearDatadirCache();
    }
    ~TempWalletDataDir()
    {
        bitdb.Flush(true);
        bitdb.Close();
        mapArgs = mapArgsSaved;
        ClearDatadirCache();
        boost::system::error_code ec;
        boost::filesystem::remove_all(path, ec);
    }
    TempWalletDataDir(const TempWalletDataDir&) = delete;
    TempWalletDataDir& operator=(const TempWalletDataDir&) = delete;

    /** The network's data directory, where bitdb keeps its files. */
    boost::filesystem::path NetDir() const { return GetDataDir(); }

private:
    std::map<std::string, std::string> mapArgsSaved;
};

#endif // TOLVA_TEST_WALLETDB_ENV_H
