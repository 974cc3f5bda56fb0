/*
 * Runs script-check threads for the lifetime of one object and restores the previous thread count
 * afterwards.
 */
#ifndef TOLVA_TEST_PARWORKERS_H
#define TOLVA_TEST_PARWORKERS_H

#include "inputcheck.h"
#include "main.h"

#include <boost/thread/thread.hpp>

/** Script-check workers on the process-wide queue, as -par=nPar starts them. */
class CParWorkers
{
    boost::thread_group group;
    int nSaved;

public:
    explicit CParWorkers(int nPar) : nSaved(nScriptCheckThreads)
    {
        // The calling thread counts as one: 4 starts three workers, 1 starts none and sets 0.
        nScriptCheckThreads = nPar > 1 ? nPar : 0;
        for (int i = 0; i < nPar - 1; i++)
            group.create_thread([]() { scriptcheckqueue.Loop(); });
    }
    CParWorkers(const CParWorkers&) = delete;
    CParWorkers& operator=(const CParWorkers&) = delete;
    ~CParWorkers()
    {
        // Interrupts first, as join_all waits for Loop to end.
        group.interrupt_all();
        group.join_all();
        nScriptCheckThreads = nSaved;
    }
};

#endif // TOLVA_TEST_PARWORKERS_H
