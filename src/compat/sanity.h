#ifndef TOLVA_COMPAT_SANITY_H
#define TOLVA_COMPAT_SANITY_H

/**
 * Start-up self-tests of the platform libraries the node trusts. Each returns true when the
 * library behaves as the node assumes; start-up refuses to run otherwise.
 */

/** The C library: descriptor sets and memory copy. */
bool glibc_sanity_test();

/** The C++ standard library: locale character conversion, lists and string range errors. */
bool glibcxx_sanity_test();

#endif // TOLVA_COMPAT_SANITY_H
