#ifndef TOLVA_QT_RECENTREQUESTRECORD_H
#define TOLVA_QT_RECENTREQUESTRECORD_H

/**
 * The stored form of one receive request, as the wallet keeps it in a destination datum under
 * the key "rr" followed by the request's id: the request itself (entry version, id, date) and
 * its recipient (recipient version, address, label, amount, message, the serialized payment
 * request and the authenticated merchant). Texts are UTF-8. Kept apart from the window toolkit
 * so that the fuzz build reads records the way the program does.
 */

#include "amount.h"
#include "serialize.h"

#include <cstdint>
#include <string>

class CRecentRequestRecord
{
public:
    int32_t nEntryVersion = 1;
    int64_t nId = 0;
    /** Seconds since 1970-01-01 UTC. */
    uint32_t nDate = 0;
    int32_t nRecipientVersion = 1;
    std::string strAddress;
    std::string strLabel;
    CAmount nAmount = 0;
    std::string strMessage;
    /** The BIP70 request as received; empty when the recipient has none. */
    std::string strPaymentRequest;
    std::string strAuthenticatedMerchant;

    ADD_SERIALIZE_METHODS;

    template <typename Stream, typename Operation>
    inline void SerializationOp(Stream& s, Operation ser_action, int nType, int nVersion)
    {
        READWRITE(nEntryVersion);
        READWRITE(nId);
        READWRITE(nDate);
        READWRITE(nRecipientVersion);
        READWRITE(strAddress);
        READWRITE(strLabel);
        READWRITE(nAmount);
        READWRITE(strMessage);
        READWRITE(strPaymentRequest);
        READWRITE(strAuthenticatedMerchant);
    }
};

/** The record's bytes, as they go into the wallet. */
std::string EncodeRecentRequestRecord(const CRecentRequestRecord& record);

/**
 * Reads a record from its stored bytes. False, with the reason in strError, for bytes that end
 * before the record does; the record is then unspecified. Bytes after the record are ignored. Never throws:
 * the bytes come from a wallet file, which may be damaged.
 */
bool DecodeRecentRequestRecord(const std::string& strData, CRecentRequestRecord& record, std::string& strError);

#endif // TOLVA_QT_RECENTREQUESTRECORD_H
