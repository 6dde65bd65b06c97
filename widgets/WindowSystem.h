#pragma once
// What differs between the display systems. On X11 a program places its own windows and
// tells the window manager how to frame them; on Wayland the compositor alone places, frames and
// minimises windows and tells a client neither where its window is nor that it was minimised.

class QWidget;

namespace tolvaran {

// True when the program is a Wayland client.
bool OnWayland();

// Tells the window manager through the Motif hints that `window` (a top-level widget whose
// native window exists and is not yet mapped) has a border and a title only, no window menu and
// no minimise, maximise or close button, and may only be moved. Qt's own hints for a title
// without buttons name the allowed functions only, so managers such as openbox still draw every
// button. Does nothing on any display system but X11: elsewhere (Wayland) the compositor
// decides how a window is framed.
void AskForTitleOnlyFrame(QWidget* window);

} // namespace tolvaran
