#ifndef TOLVA_COMPAT_H
#define TOLVA_COMPAT_H

// Socket vocabulary shared by the network layer. The node runs on Linux only;
// these names keep socket code readable and give "no socket" one spelling.

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <limits.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

/** A socket descriptor. */
typedef unsigned int SOCKET;

/** The handle value that means "no socket" (all bits set). */
#define INVALID_SOCKET (SOCKET)(~0)

/** What the socket calls return on failure. */
#define SOCKET_ERROR -1

/**
 * Whether a descriptor may be placed in an fd_set. select() cannot watch
 * descriptors at or above FD_SETSIZE; FD_SET on one writes past the set.
 */
inline bool IsSelectableSocket(SOCKET s)
{
    return s < (SOCKET)FD_SETSIZE;
}

#endif // TOLVA_COMPAT_H
