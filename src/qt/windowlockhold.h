#ifndef TOLVA_QT_WINDOWLOCKHOLD_H
#define TOLVA_QT_WINDOWLOCKHOLD_H

#include <chrono>
#include <functional>

/**
 * Times one hold of the chain and wallet locks by the window's models: made right after the
 * locks are taken (or tried with success), it tells the listener, when one is set, the place and
 * how long the locks were held when it ends, which must be before they are released. The
 * listener is for tests and benchmarks, which watch that no refresh holds the node up; the
 * program sets none. GUI thread only.
 */
class CWindowLockHold
{
public:
    typedef std::function<void(const char* pszPlace, double dMillis)> Listener;

    explicit CWindowLockHold(const char* pszPlaceIn) : pszPlace(pszPlaceIn), tStart(std::chrono::steady_clock::now()) {}
    ~CWindowLockHold()
    {
        const Listener& f = GetListener();
        if (f)
            f(pszPlace, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - tStart).count());
    }
    CWindowLockHold(const CWindowLockHold&) = delete;
    CWindowLockHold& operator=(const CWindowLockHold&) = delete;

    /** Sets the listener (an empty one stops the telling). */
    static void SetListener(const Listener& f) { GetListener() = f; }

private:
    const char* pszPlace;
    std::chrono::steady_clock::time_point tStart;

    static Listener& GetListener()
    {
        static Listener listener;
        return listener;
    }
};

#endif // TOLVA_QT_WINDOWLOCKHOLD_H
