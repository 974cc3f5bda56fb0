#include "veilmix.h"

std::map<uint256, CVeilmixBroadcastTx> mapVeilmixBroadcastTxes;
CVeilmixPool VeilmixPool;

void CVeilmixPool::NewBlock()
{
}
