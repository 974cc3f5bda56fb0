#ifndef TOLVA_WALLETDB_H
#define TOLVA_WALLETDB_H

/**
 * Access to one wallet file, as start-up uses it.
 *
 * This layer is still thin: the file holds no records yet, so there is no stored best block and
 * the salvage has nothing to copy. Callers already use the final names and results.
 */

#include <string>

class CDBEnv;
struct CBlockLocator;

class CWalletDB
{
public:
    /** Opens strFilename of the wallet environment in the mode ("r", "r+", "cr+"). */
    explicit CWalletDB(const std::string& strFilename, const char* pszMode = "r+");
    CWalletDB(const CWalletDB&) = delete;
    CWalletDB& operator=(const CWalletDB&) = delete;

    /** The best-block locator stored in the file; false when none is stored. */
    bool ReadBestBlock(CBlockLocator& locator);

    /**
     * Salvages what can be read of a damaged wallet file into a new one, the old one renamed
     * "wallet.%d.bak" (seconds since 1970); with fOnlyKeys only the keys. False on failure.
     */
    static bool Recover(CDBEnv& dbenv, const std::string& strFilename, bool fOnlyKeys);
    /** Recover with every record kept; the form CDBEnv::Verify takes. */
    static bool Recover(CDBEnv& dbenv, const std::string& strFilename);

private:
    std::string strFile;
};

/** Body of the wallet flush thread: writes the wallet file out after it went quiet; an interruption point. */
void ThreadFlushWalletDB(const std::string& strWalletFile);

#endif // TOLVA_WALLETDB_H
