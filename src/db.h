#ifndef TOLVA_DB_H
#define TOLVA_DB_H

/**
 * The wallet's database environment as start-up and shutdown use it.
 *
 * This layer is still thin: the environment is the folder "database" of the data directory and
 * holds no open database files, so Verify only checks that the wallet file can be read and
 * Flush has nothing to write. Callers already use the final names and results.
 *
 * Used on the core thread only (start-up, shutdown) and by the wallet flush thread.
 */

#include <boost/filesystem/path.hpp>

#include <string>

class CDBEnv
{
public:
    enum VerifyResult {
        VERIFIED,
        RECOVERED,
        RECOVER_FAILED,
    };

    CDBEnv();
    CDBEnv(const CDBEnv&) = delete;
    CDBEnv& operator=(const CDBEnv&) = delete;

    /** Opens the environment in pathEnv (its log folder "database" is created); false on failure. */
    bool Open(const boost::filesystem::path& pathEnv);
    /**
     * Checks strFile of the environment's directory. A file that cannot be read is handed to
     * recoverFunc: RECOVERED when that salvaged it, RECOVER_FAILED otherwise.
     */
    VerifyResult Verify(const std::string& strFile, bool (*recoverFunc)(CDBEnv& dbenv, const std::string& strFile));
    /** Closes every database file no longer in use; with fShutdown also the environment. */
    void Flush(bool fShutdown);

    bool IsOpen() const { return fOpen; }
    const boost::filesystem::path& Directory() const { return pathEnv; }

private:
    bool fOpen;
    boost::filesystem::path pathEnv;
};

/** The version text of the database library under the wallet files, for the start-up banner. */
std::string DbVersionText();

/** The one wallet database environment of the process. */
extern CDBEnv bitdb;

#endif // TOLVA_DB_H
