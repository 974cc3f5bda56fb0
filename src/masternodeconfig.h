#ifndef TOLVA_MASTERNODECONFIG_H
#define TOLVA_MASTERNODECONFIG_H

#include <string>
#include <vector>

/**
 * The masternode list file ("masternode.conf", or -mnconf): one masternode whose collateral this
 * wallet holds per line. Read once at program start on the GUI thread, before the node's threads
 * run; only read afterwards, so it needs no lock.
 */
class CMasternodeConfig
{
public:
    /** One line of the file: five texts kept exactly as written; nothing is validated on reading. */
    class CMasternodeEntry
    {
    public:
        CMasternodeEntry(const std::string& aliasIn, const std::string& ipPortIn, const std::string& privKeyIn,
                         const std::string& txidIn, const std::string& outputIndexIn)
            : alias(aliasIn), ipPort(ipPortIn), masternodePrivKey(privKeyIn),
              collateralOutputTxid(txidIn), collateralOutputIndex(outputIndexIn)
        {
        }

        const std::string& getAlias() const { return alias; }
        const std::string& getIp() const { return ipPort; }
        const std::string& getPrivKey() const { return masternodePrivKey; }
        const std::string& getTxHash() const { return collateralOutputTxid; }
        const std::string& getOutputIndex() const { return collateralOutputIndex; }

        /**
         * The alias and the output index as messages and the log may show them: masked unless
         * they are positively an alias and an index, since a misplaced key may stand there.
         */
        std::string getShownAlias() const;
        std::string getShownOutputIndex() const;

        /** The output index as a decimal int; false (and a log line) when it holds no number in range. */
        bool castOutputIndex(int& n) const;

    private:
        std::string alias;
        std::string ipPort;
        std::string masternodePrivKey;
        std::string collateralOutputTxid;
        std::string collateralOutputIndex;
    };

    /**
     * Reads the file of the selected network. A missing file is created with a commented header
     * and gives no entries. A line that cannot be read, or whose port does not suit the network,
     * ends the reading with false and strErr set; the entries before it are kept.
     */
    bool read(std::string& strErr);
    void add(const std::string& alias, const std::string& ip, const std::string& privKey,
             const std::string& txHash, const std::string& outputIndex);
    const std::vector<CMasternodeEntry>& entryList() const { return vConfigEntries; }
    /** The number of entries with a non-empty alias, minus one: -1 means none. */
    int getCount() const;
    /** Forgets every entry. */
    void clear() { vConfigEntries.clear(); }

private:
    std::vector<CMasternodeEntry> vConfigEntries;
};

extern CMasternodeConfig masternodeConfig;

#endif // TOLVA_MASTERNODECONFIG_H
