#include "qt/recentrequestrecord.h"

#include "streams.h"
#include "clientversion.h"

#include <exception>

std::string EncodeRecentRequestRecord(const CRecentRequestRecord& record)
{
    CDataStream ss(SER_DISK, CLIENT_VERSION);
    ss << record;
    return std::string(ss.begin(), ss.end());
}

bool DecodeRecentRequestRecord(const std::string& strData, CRecentRequestRecord& record, std::string& strError)
{
    try {
        CDataStream ss(strData.data(), strData.data() + strData.size(), SER_DISK, CLIENT_VERSION);
        // Bytes after the record are left alone: a later version may append fields.
        ss >> record;
    } catch (const std::exception& e) {
        strError = e.what();
        return false;
    }
    return true;
}
