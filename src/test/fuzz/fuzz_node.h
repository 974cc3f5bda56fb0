#ifndef TOLVA_TEST_FUZZ_FUZZ_NODE_H
#define TOLVA_TEST_FUZZ_FUZZ_NODE_H

#include "primitives/block.h"

/** Selects the regression-test network (idempotent). */
void FuzzSelectRegtest();

/**
 * A regression-test chain of a few blocks in a temporary data directory, made on the first call and
 * removed when the process exits.
 */
void FuzzStartChain();

/** A new valid block on the chain's tip (not processed). */
CBlock FuzzMineBlock();

#endif // TOLVA_TEST_FUZZ_FUZZ_NODE_H
