#ifndef TOLVA_CLIENTVERSION_H
#define TOLVA_CLIENTVERSION_H

#include <string>
#include <vector>

#define CLIENT_VERSION_MAJOR 1
#define CLIENT_VERSION_MINOR 1
#define CLIENT_VERSION_REVISION 0
#define CLIENT_VERSION_BUILD 0

/** 1,000,000 x major + 10,000 x minor + 100 x revision + build. */
static const int CLIENT_VERSION_CODE =
    1000000 * CLIENT_VERSION_MAJOR + 10000 * CLIENT_VERSION_MINOR + 100 * CLIENT_VERSION_REVISION + 1 * CLIENT_VERSION_BUILD;
/** The client version number; also the version field of disk records. */
static const int CLIENT_VERSION = CLIENT_VERSION_CODE;

/** The name in the user agent. */
extern const std::string CLIENT_NAME;
/** "v1.1.0.0-" followed by the abbreviated revision id of the source tree. */
extern const std::string CLIENT_BUILD;
/** Build date and time: "YYYY-MM-DD HH:MM:SS +0000". */
extern const std::string CLIENT_DATE;

/** The full version text shown to users: CLIENT_BUILD. */
std::string FormatFullVersion();

/**
 * The user agent: "/" name ":" version text, then "(" the comments joined by "; " ")" when there
 * are any, then "/". The version text is "major.minor.revision", with ".build" when build is not 0.
 */
std::string FormatSubVersion(const std::string& name, int nClientVersion, const std::vector<std::string>& comments);

#endif // TOLVA_CLIENTVERSION_H
