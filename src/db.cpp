#include "db.h"

#include "util.h"

#include <boost/filesystem/operations.hpp>

#include <cstdio>

CDBEnv bitdb;

std::string DbVersionText()
{
    return "none (wallet files are not stored in a database yet)";
}

CDBEnv::CDBEnv() : fOpen(false) {}

bool CDBEnv::Open(const boost::filesystem::path& pathEnvIn)
{
    if (fOpen) return true;
    try {
        boost::filesystem::create_directories(pathEnvIn / "database");
    } catch (const boost::filesystem::filesystem_error& e) {
        return error("CDBEnv::Open : cannot create %s: %s", (pathEnvIn / "database").string(), e.what());
    }
    pathEnv = pathEnvIn;
    fOpen = true;
    return true;
}

CDBEnv::VerifyResult CDBEnv::Verify(const std::string& strFile,
                                    bool (*recoverFunc)(CDBEnv& dbenv, const std::string& strFile))
{
    FILE* file = std::fopen((pathEnv / strFile).string().c_str(), "rb");
    if (file) {
        std::fclose(file);
        return VERIFIED;
    }
    if (recoverFunc == nullptr) return RECOVER_FAILED;
    return recoverFunc(*this, strFile) ? RECOVERED : RECOVER_FAILED;
}

void CDBEnv::Flush(bool fShutdown)
{
    LogPrint("db", "CDBEnv::Flush : Flush(%s)%s\n", fShutdown ? "true" : "false", fOpen ? "" : " database not started");
    if (fShutdown) fOpen = false;
}
