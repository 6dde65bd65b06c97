#!/usr/bin/env python3
"""Pings a window as a window manager does (_NET_WM_PING) and waits for the answer.

Usage: wm_ping.py WINDOW_ID SECONDS   (exit status 0: answered in time, 1: not answered)
The window's program sends the ping back to the root window, where this client listens.
"""
import ctypes
import sys
import time

WINDOW, SECONDS = int(sys.argv[1], 0), float(sys.argv[2])
CLIENT_MESSAGE, NOTIFY_MASKS = 33, (1 << 17) | (1 << 19)  # StructureNotify, SubstructureNotify


class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]


class Event(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("client", ClientMessage), ("pad", ctypes.c_long * 24)]


x11 = ctypes.CDLL("libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XInternAtom.restype = ctypes.c_ulong
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x11.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                           ctypes.POINTER(Event)]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XPending.argtypes = [ctypes.c_void_p]
x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(Event)]

display = x11.XOpenDisplay(None)
if not display:
    sys.exit("no X display")
root = x11.XDefaultRootWindow(display)
protocols = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
ping = x11.XInternAtom(display, b"_NET_WM_PING", 0)
x11.XSelectInput(display, root, NOTIFY_MASKS)

event = Event()
event.client.type = CLIENT_MESSAGE
event.client.window = WINDOW
event.client.message_type = protocols
event.client.format = 32
stamp = int(time.monotonic() * 1000) & 0x7FFFFFFF
event.client.data[:] = [ping, stamp, WINDOW, 0, 0]
x11.XSendEvent(display, WINDOW, 0, 0, ctypes.byref(event))
x11.XFlush(display)

deadline = time.monotonic() + SECONDS
answer = Event()
while time.monotonic() < deadline:
    while x11.XPending(display):
        x11.XNextEvent(display, ctypes.byref(answer))
        c = answer.client
        if (answer.type == CLIENT_MESSAGE and c.data[0] == ping and c.data[1] == stamp
                and c.data[2] == WINDOW):
            sys.exit(0)
    time.sleep(0.02)
sys.exit(1)
