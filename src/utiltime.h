#ifndef TOLVA_UTILTIME_H
#define TOLVA_UTILTIME_H

#include <cstdint>
#include <string>

/** Seconds since the Unix epoch: the mock time when one is set, else the system clock. */
int64_t GetTime();
/** Milliseconds since the epoch from the system clock; never mocked. */
int64_t GetTimeMillis();
/** Microseconds since the epoch from the system clock; never mocked. */
int64_t GetTimeMicros();
/**
 * nLater - nEarlier, held at the ends of the int64_t range where the difference does not fit:
 * for a time read from a file or sent by a peer, which can be any 64-bit value.
 */
int64_t TimeDifference(int64_t nLater, int64_t nEarlier);

/** Freezes GetTime at nMockTimeIn seconds; 0 switches mock time off. Safe from any thread. */
void SetMockTime(int64_t nMockTimeIn);

/**
 * Sleeps the calling thread. An interruption point: when the thread has been asked to stop
 * (boost::thread::interrupt), it ends by throwing boost::thread_interrupted.
 */
void MilliSleep(int64_t n);

/** Formats the Unix time nTime in UTC through a strftime format, in the classic locale. */
std::string DateTimeStrFormat(const char* pszFormat, int64_t nTime);

/** "%dd %02dh:%02dm:%02ds", without the days when there are none, and without the hours when there are none. */
std::string DurationToDHMS(int64_t nDurationTime);

#endif // TOLVA_UTILTIME_H
