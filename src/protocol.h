#ifndef TOLVA_PROTOCOL_H
#define TOLVA_PROTOCOL_H

#include "netbase.h"
#include "serialize.h"
#include "version.h"

#include <cstdint>

/** Service bits a peer announces. */
enum {
    // A full node: it can serve the whole block chain.
    NODE_NETWORK = (1 << 0),
};

/**
 * A peer address with the services it offers and when it was last seen. nLastTry (the last
 * connection attempt) is kept in memory only.
 */
class CAddress : public CService
{
public:
    CAddress();
    explicit CAddress(CService ipIn, uint64_t nServicesIn = NODE_NETWORK);

    /** Back to the defaults: full-node services, last seen at 100000000, never tried. */
    void Init();

    ADD_SERIALIZE_METHODS;

    template <typename Stream, typename Operation>
    inline void SerializationOp(Stream& s, Operation ser_action, int nType, int nVersion)
    {
        if (ser_action.ForRead())
            Init();
        // Files carry the writer's version, which a reader consumes and drops; the network
        // form has the time only from CADDR_TIME_VERSION on; hashing never covers it.
        int nStreamVersion = nVersion;
        if (nType & SER_DISK)
            READWRITE(nStreamVersion);
        if ((nType & SER_DISK) || (nVersion >= CADDR_TIME_VERSION && !(nType & SER_GETHASH)))
            READWRITE(nTime);
        READWRITE(nServices);
        READWRITE(*(CService*)this);
    }

    uint64_t nServices;

    // Disk and network only.
    unsigned int nTime;

    // Memory only.
    int64_t nLastTry;
};

#endif // TOLVA_PROTOCOL_H
