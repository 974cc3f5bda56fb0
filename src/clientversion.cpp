/*
 * Builds the version texts of the client from the macros in clientversion.h, once as constants
 * fixed at compile time and once as functions that format a packed version number at run time for
 * the user agent.
 */
#include "clientversion.h"

#include "tinyformat.h"

#ifdef TOLVA_HAVE_BUILD_INFO
#include "obj/build.h"
#endif

#ifndef TOLVA_BUILD_REVISION
#define TOLVA_BUILD_REVISION "0000000"
#endif
#ifndef TOLVA_BUILD_DATE
#define TOLVA_BUILD_DATE __DATE__ " " __TIME__
#endif

// Two steps are needed because # does not expand its operand: the outer macro first turns
// CLIENT_VERSION_MAJOR into 1, and the inner one then makes "1" rather than the macro's name.
#define TOLVA_STRINGIZE(X) TOLVA_DO_STRINGIZE(X)
#define TOLVA_DO_STRINGIZE(X) #X

const std::string CLIENT_NAME("TLX Core");

const std::string CLIENT_BUILD("v" TOLVA_STRINGIZE(CLIENT_VERSION_MAJOR) "." TOLVA_STRINGIZE(CLIENT_VERSION_MINOR) "." TOLVA_STRINGIZE(
    CLIENT_VERSION_REVISION) "." TOLVA_STRINGIZE(CLIENT_VERSION_BUILD) "-" TOLVA_BUILD_REVISION);

const std::string CLIENT_DATE(TOLVA_BUILD_DATE);

namespace {

std::string FormatVersion(int nVersion)
{
    if (nVersion % 100 == 0)
        return strprintf("%d.%d.%d", nVersion / 1000000, (nVersion / 10000) % 100, (nVersion / 100) % 100);
    return strprintf("%d.%d.%d.%d", nVersion / 1000000, (nVersion / 10000) % 100, (nVersion / 100) % 100, nVersion % 100);
}

} // namespace

std::string FormatFullVersion()
{
    return CLIENT_BUILD;
}

std::string FormatSubVersion(const std::string& name, int nClientVersion, const std::vector<std::string>& comments)
{
    std::string strRet = "/" + name + ":" + FormatVersion(nClientVersion);
    if (!comments.empty()) {
        strRet += "(";
        for (size_t i = 0; i < comments.size(); ++i) {
            if (i) strRet += "; ";
            strRet += comments[i];
        }
        strRet += ")";
    }
    strRet += "/";
    return strRet;
}
