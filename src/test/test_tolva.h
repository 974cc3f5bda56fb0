#ifndef TOLVA_TEST_TEST_TOLVA_H
#define TOLVA_TEST_TEST_TOLVA_H

#include <functional>
#include <map>
#include <string>
#include <vector>

/** Directory of the shared known-answer vector files: $TOLVA_TESTVECTORS when set, else the build-time default. */
std::string TestVectorsDir();

/** Whole text of a vector file in that directory; the test fails (and returns "") when it is missing. */
std::string ReadTestVectorFile(const std::string& name);

/**
 * Splits a vector file into its entries: blocks separated by blank lines, each a map of
 * "key = value" lines (the value is everything after the first " = "). Lines starting with '#'
 * are skipped. Keys repeated inside one entry keep their last value.
 */
std::vector<std::map<std::string, std::string>> ParseTestVectorEntries(const std::string& text);

/** Decodes upper- or lower-case hex without separators; the test fails on bad input. */
std::vector<unsigned char> ParseHexForTest(const std::string& hex);

/**
 * Polls cond every nStepMillis for at most nMillis; whether it came true (it is asked once more
 * at the end). For tests that wait on other threads.
 */
bool WaitForCondition(const std::function<bool()>& cond, int nMillis, int nStepMillis);

/**
 * Removes this process's temporary root (data directories and $HOME). For a child process that
 * ends with _exit, where the program's own clean-up never runs.
 */
void RemoveTestRootOfThisProcess();

#endif // TOLVA_TEST_TEST_TOLVA_H
