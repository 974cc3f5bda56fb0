/*
 * Aborts the node first, then marks the check's state as failed.
 */
#include "validationstate.h"

#include "warnings.h"

bool CValidationState::Abort(const std::string& strMessage)
{
    AbortNode(strMessage, "");
    return MarkError(strMessage);
}
