/*
 * Tells the display systems apart by Qt's platform name and, on X11, writes the Motif hints
 * property to a window directly through xcb. The connection is Qt's own and stays open; only the
 * atom reply belongs to this code and is freed here.
 */
#include "widgets/WindowSystem.h"

#include <QGuiApplication>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace tolvaran {

namespace {

// The Motif window manager hints, as every X11 window manager reads them.
constexpr std::uint32_t kHintFunctions = 1u << 0;
constexpr std::uint32_t kHintDecorations = 1u << 1;
constexpr std::uint32_t kFunctionMove = 1u << 2;
constexpr std::uint32_t kDecorationBorder = 1u << 1;
constexpr std::uint32_t kDecorationTitle = 1u << 3;

} // namespace

bool OnWayland() {
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

void AskForTitleOnlyFrame(QWidget* window) {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (connection == nullptr)
        return;
    const char name[] = "_MOTIF_WM_HINTS";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
    if (atom == nullptr)
        return;
    // The order is fixed: flags, functions, decorations, input mode, status. The flags, 1 | 2 = 3,
    // mark the next two fields as set; the decorations come to 2 | 8 = 10.
    const std::uint32_t hints[5] = {kHintFunctions | kHintDecorations, kFunctionMove,
                                    kDecorationBorder | kDecorationTitle, 0, 0};
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE,
                        static_cast<xcb_window_t>(window->winId()), atom->atom, atom->atom, 32, 5,
                        hints);
    // xcb only queues requests; the flush sends this one now instead of with some later request.
    xcb_flush(connection);
    std::free(atom);
}

} // namespace tolvaran
