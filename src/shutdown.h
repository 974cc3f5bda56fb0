#ifndef TOLVA_SHUTDOWN_H
#define TOLVA_SHUTDOWN_H

/**
 * The process-wide shutdown request. It lives at the bottom of the layers because threads of
 * every layer poll it (block verification, the services, the RPC loop) and fatal errors of every
 * layer raise it; init.h, which holds the shutdown itself, makes it available to the program.
 *
 * Both flags are lock-free atomics: setting them is safe from any thread and from a signal
 * handler, and every poll reads them afresh.
 */

#include <atomic>

/** The node is to stop as soon as possible. Set by StartShutdown and by SIGTERM/SIGINT. */
extern std::atomic<bool> fRequestShutdown;
/** The shutdown steps have been run (for a shutdown or a restart); set by PrepareShutdown. */
extern std::atomic<bool> fRestartRequested;

/** Requests an orderly shutdown; safe from any thread. */
void StartShutdown();
/** True once a shutdown was requested or the shutdown steps have run. */
bool ShutdownRequested();

#endif // TOLVA_SHUTDOWN_H
