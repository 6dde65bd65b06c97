/*
 * Keeps one process-wide pointer to the display, null until one is set.
 */
#include "engine/RunDisplay.h"

namespace tolvaran {

namespace {
RunDisplay* g_display = nullptr;
}

void SetRunDisplay(RunDisplay* display) {
    // The earlier display is not deleted; ownership stays outside.
    g_display = display;
}

RunDisplay* CurrentRunDisplay() {
    return g_display;
}

} // namespace tolvaran
