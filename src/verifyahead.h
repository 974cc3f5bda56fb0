#ifndef TOLVA_VERIFYAHEAD_H
#define TOLVA_VERIFYAHEAD_H

/**
 * Verifying the signatures of blocks ahead of their connection. A reader that hands blocks to
 * the block road one at a time (the reindex and the import read a few records ahead; the
 * message handler finds blocks queued behind the one it handles in a peer's receive queue)
 * announces each to a CVerifyAheadWindow, which looks up the outputs the block spends and has the script-check
 * workers verify its signatures (every input's, the coin stake's among them, and the block's
 * own) as background work, entering each valid one in the signature cache. When the block is
 * connected it is checked exactly as before; a signature it meets in the cache costs a look-up
 * instead of a verification. Nothing here decides validity: a signature that fails is not
 * cached and fails again when its block connects.
 *
 * Threads: a window belongs to the thread that connects the blocks; Add takes cs_main for its
 * look-ups. The background work reads only the block (shared, never modified while shared) and
 * the output scripts copied for it.
 */

#include "uint256.h"

#include <atomic>
#include <cstddef>
#include <map>
#include <memory>
#include <unordered_map>

class CBlock;
class CTransaction;

class CVerifyAheadWindow
{
public:
    CVerifyAheadWindow();
    ~CVerifyAheadWindow();

    CVerifyAheadWindow(const CVerifyAheadWindow&) = delete;
    CVerifyAheadWindow& operator=(const CVerifyAheadWindow&) = delete;

    /**
     * Whether verifying ahead can help: script-check workers serve the queue (-par above 1)
     * and the signature cache keeps enough entries for what a window verifies.
     */
    static bool Enabled();

    /**
     * Blocks and signatures a window should hold at most before the oldest is connected: enough
     * lead for the workers, little enough that the cache keeps what they verified.
     */
    static size_t MaxBlocks();
    static size_t MaxSignatures();

    /**
     * Queues the verification of the signatures of pblock, which the caller will hand to the
     * block road later, after the blocks added before it. The outputs it spends are looked up in
     * the blocks of the window and in the coin set; an input whose output is found in neither is
     * left to the connection. Does nothing when the block is stored already.
     */
    void Add(const std::shared_ptr<const CBlock>& pblock);

    /**
     * The block is about to go to the block road (or is dropped): its verifications that have
     * not started yet are skipped, and its transactions leave the window.
     */
    void Remove(const std::shared_ptr<const CBlock>& pblock);

    /** Blocks in the window and the signatures queued for them. */
    size_t Blocks() const { return mapEntries.size(); }
    size_t Signatures() const { return nSignatures; }

private:
    struct CEntry {
        std::shared_ptr<std::atomic<bool>> pfSkip;
        size_t nSignatures = 0;
    };

    std::map<const CBlock*, CEntry> mapEntries;
    // The transactions of the window's blocks by id: what a later block of the window spends.
    std::unordered_map<uint256, const CTransaction*, Uint256LowHasher> mapTxInWindow;
    size_t nSignatures;
};

#endif // TOLVA_VERIFYAHEAD_H
