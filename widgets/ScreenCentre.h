#pragma once
// Windows of the program come up centred on the screen: the whole window with its frame, not
// only its inner area.

class QWidget;

namespace tolvaran {

// Centres `window` on its screen's available area now, and once more when the window manager
// has framed it: before that the frame is not known, so the first placing can centre only the
// inner area. A window that never gets a frame keeps the first placing. Does nothing on
// Wayland, where the compositor alone places windows.
void CentreOnScreen(QWidget* window);

} // namespace tolvaran
