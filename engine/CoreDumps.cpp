/*
 * Clears the process's dumpable flag through prctl, which returns 0 on success.
 */
#include "engine/CoreDumps.h"

#include <sys/prctl.h>

namespace tolvaran {

bool KeepOutOfCoreDumps() noexcept {
    return ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
}

} // namespace tolvaran
