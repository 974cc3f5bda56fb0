#ifndef TOLVA_QT_TEST_QT_NODE_FIXTURE_H
#define TOLVA_QT_TEST_QT_NODE_FIXTURE_H

/**
 * Helpers for tests that drive the window's models against the node's own state: peers put into
 * the peer list by hand (no socket, nobody else releases them), a thread that holds a node lock
 * until told to let go, event pumping with a deadline, and a regtest node run in a fresh copy of
 * the test program (a node starts at most once per process).
 */

#include "main.h"
#include "net.h"
#include "sync.h"
#include "utiltime.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>

/** A peer listed in vNodes for as long as the object lives; it has no connection. */
class CListedPeer
{
public:
    CNode* pnode;

    CListedPeer(const std::string& strName, bool fInbound, const std::string& strSubVer = "", int64_t nPingUsec = 0)
    {
        // Built and destroyed outside cs_vNodes: the node signals take cs_main.
        pnode = new CNode(INVALID_SOCKET, CAddress(CService("127.0.0.1", 1)), strName, fInbound);
        {
            LOCK(pnode->cs_userAgent);
            pnode->cleanSubVer = strSubVer;
        }
        pnode->nPingUsecTime = nPingUsec;
        pnode->AddRef();
        LOCK(cs_vNodes);
        vNodes.push_back(pnode);
    }

    ~CListedPeer()
    {
        {
            LOCK(cs_vNodes);
            vNodes.erase(std::remove(vNodes.begin(), vNodes.end(), pnode), vNodes.end());
        }
        pnode->Release();
        delete pnode;
    }

    CListedPeer(const CListedPeer&) = delete;
    CListedPeer& operator=(const CListedPeer&) = delete;
};

/**
 * Another thread takes cs and keeps it until Release (or, so that a waiting caller cannot hang
 * the test, for at most 20 seconds). fnWhileHeld runs on that thread with the lock held.
 */
class CLockHolder
{
public:
    explicit CLockHolder(CCriticalSection& cs, std::function<void()> fnWhileHeld = {})
    {
        thread = std::thread([this, &cs, fnWhileHeld]() {
            LOCK(cs);
            if (fnWhileHeld) fnWhileHeld();
            fHeld = true;
            QDeadlineTimer deadline(20000);
            while (!fRelease && !deadline.hasExpired())
                MilliSleep(5);
            fTimedOut = !fRelease;
        });
        QDeadlineTimer deadline(20000);
        while (!fHeld && !deadline.hasExpired())
            MilliSleep(1);
    }
    ~CLockHolder() { Release(); }

    /** Lets go and joins; true when the holder was still waiting for this call. */
    bool Release()
    {
        fRelease = true;
        if (thread.joinable()) thread.join();
        return !fTimedOut;
    }

private:
    std::atomic<bool> fHeld{false};
    std::atomic<bool> fRelease{false};
    std::atomic<bool> fTimedOut{false};
    std::thread thread;
};

/** Runs the event loop until done() or nMs have passed; done()'s last answer. */
inline bool PumpUntil(const std::function<bool()>& done, int nMs = 10000)
{
    QDeadlineTimer deadline(nMs);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents();
    }
    return true;
}

/** Runs the event loop for nMs. */
inline void PumpFor(int nMs)
{
    PumpUntil([]() { return false; }, nMs);
}

/**
 * Runs fn in a fresh copy of this program, with a temporary data directory it may use; passes
 * when fn returns true. strWhy explains a failure.
 */
inline void ExpectInOwnProcess(const std::function<bool(const std::string& strDataDir, std::string& strWhy)>& fn)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::string strWhy;
            bool fOk = false;
            {
                QTemporaryDir dataDir;
                if (dataDir.isValid()) {
                    fOk = fn(dataDir.path().toStdString(), strWhy);
                } else {
                    strWhy = "no temporary directory";
                }
            }
            std::fprintf(stderr, "%s: %s\n", fOk ? "passed" : "failed", strWhy.c_str());
            std::fflush(stderr);
            _exit(fOk ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "passed");
}

#endif // TOLVA_QT_TEST_QT_NODE_FIXTURE_H
