/*
 * Holds two process-wide atomic flags; either one being set makes ShutdownRequested true, and
 * StartShutdown raises the first.
 */
#include "shutdown.h"

static_assert(std::atomic<bool>::is_always_lock_free, "the shutdown flag is set from a signal handler");

std::atomic<bool> fRequestShutdown(false);
std::atomic<bool> fRestartRequested(false);

void StartShutdown()
{
    fRequestShutdown = true;
}

bool ShutdownRequested()
{
    return fRequestShutdown || fRestartRequested;
}
