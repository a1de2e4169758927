"""An X server as a test uses it: a private Xvfb (introtest.servers), or one already running
(XDisplay), with a connection through Xlib that finds the intro's window, presses keys
through the XTEST extension, reads pixels back, and hears of every new picture through the
DAMAGE extension (FrameTimes)."""
import threading
import time

import numpy
from Xlib import X, XK, display as xdisplay, protocol
from Xlib.ext import damage, xtest

from introtest.process import Closing, require
from introtest.servers import Xvfb

TITLE = "Morvanta - Tolvenmere ARM #2"


class XDisplay(Closing):
    """A connection to a running X server (a compositor's XWayland, say) named `name`,
    with the size of its screen; XServer starts its own."""

    def __init__(self, name):
        self.name = name
        self.connection = xdisplay.Display(name)
        screen = self.connection.screen()
        self.width, self.height = screen.width_in_pixels, screen.height_in_pixels

    def close(self):
        try:
            self.connection.close()
        except Exception:
            pass

    # Windows -------------------------------------------------------------

    def _title(self, window):
        try:
            net = window.get_full_property(self.connection.intern_atom("_NET_WM_NAME"),
                                           self.connection.intern_atom("UTF8_STRING"))
            if net is not None:
                value = net.value
                return value.decode() if isinstance(value, bytes) else str(value)
            name = window.get_wm_name()
            return name.decode() if isinstance(name, bytes) else name
        except Exception:
            return None

    def windows_titled(self, title=TITLE):
        found = []
        pending = [self.connection.screen().root]
        while pending:
            window = pending.pop()
            try:
                children = window.query_tree().children
            except Exception:
                continue
            for child in children:
                if self._title(child) == title:
                    found.append(child)
                pending.append(child)
        return found

    def wait_window(self, title=TITLE, timeout=20.0):
        """The mapped window with this title, once it exists."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for window in self.windows_titled(title):
                try:
                    if window.get_attributes().map_state == X.IsViewable:
                        return window
                except Exception:
                    pass
            time.sleep(0.05)
        raise AssertionError(f"no window titled {title!r} appeared within {timeout} s")

    def geometry(self, window):
        """(x, y, width, height) of the window's content on the root window."""
        g = window.get_geometry()
        root = self.connection.screen().root
        t = root.translate_coords(window, 0, 0)
        return (t.x, t.y, g.width, g.height)

    def wait_geometry(self, window, expected, timeout=10.0):
        """Waits for the geometry to become expected; returns the last one seen."""
        deadline = time.monotonic() + timeout
        seen = None
        while time.monotonic() < deadline:
            seen = self.geometry(window)
            if seen == expected:
                return seen
            time.sleep(0.05)
        return seen

    # Input ---------------------------------------------------------------

    def press(self, window, key_name):
        """Presses and releases a key (an X keysym name such as 'Escape' or 'F11') with
        the window focused, through XTEST, as a keyboard would: down for 30 ms, well short
        of the X server's autorepeat delay."""
        self.hold(window, key_name, 0.03)

    def hold(self, window, key_name, seconds, watch=None):
        """Holds a key down for a while with the window focused, as a finger on the
        keyboard would: one press through XTEST, then the X server's own autorepeat for as
        long as it is held, then the release. watch, if given, is called again and again
        while the key is down (every 10 ms)."""
        keysym = XK.string_to_keysym(key_name)
        keycode = self.connection.keysym_to_keycode(keysym)
        require(keycode, f"no keycode for {key_name}")
        window.set_input_focus(X.RevertToParent, X.CurrentTime)
        self.connection.sync()
        xtest.fake_input(self.connection, X.KeyPress, keycode)
        self.connection.sync()
        start = time.monotonic()
        while time.monotonic() - start < seconds:
            if watch:
                watch()
            time.sleep(0.01)
        xtest.fake_input(self.connection, X.KeyRelease, keycode)
        self.connection.sync()

    def send_key(self, window, key_name):
        """Sends a press and a release of a key to the window as events from another
        client (XSendEvent), for a server whose seat has no keyboard for XTEST to drive
        (weston's headless one)."""
        keycode = self.connection.keysym_to_keycode(XK.string_to_keysym(key_name))
        require(keycode, f"no keycode for {key_name}")
        root = self.connection.screen().root
        for kind, mask in ((protocol.event.KeyPress, X.KeyPressMask),
                           (protocol.event.KeyRelease, X.KeyReleaseMask)):
            event = kind(time=X.CurrentTime, root=root, window=window, same_screen=1,
                         child=X.NONE, root_x=0, root_y=0, event_x=0, event_y=0, state=0,
                         detail=keycode)
            window.send_event(event, event_mask=mask, propagate=True)
        self.connection.sync()

    def click(self, window, x, y, button=1, to=None):
        """Moves the pointer to (x, y) of the window and presses and releases `button`
        there through XTEST, as a finger's tap does under XWayland; with `to`, (x, y) of
        the window again, the pointer moves there between press and release: a drag."""
        origin = self.geometry(window)
        xtest.fake_input(self.connection, X.MotionNotify, x=origin[0] + x, y=origin[1] + y)
        xtest.fake_input(self.connection, X.ButtonPress, button)
        self.connection.sync()
        time.sleep(0.03)
        if to is not None:
            xtest.fake_input(self.connection, X.MotionNotify, x=origin[0] + to[0],
                             y=origin[1] + to[1])
            self.connection.sync()
            time.sleep(0.03)
        xtest.fake_input(self.connection, X.ButtonRelease, button)
        self.connection.sync()

    def request_close(self, window):
        """Asks the window to close as a window manager does: a WM_DELETE_WINDOW client
        message under WM_PROTOCOLS."""
        protocols = self.connection.intern_atom("WM_PROTOCOLS")
        delete = self.connection.intern_atom("WM_DELETE_WINDOW")
        event = protocol.event.ClientMessage(
            window=window, client_type=protocols, data=(32, [delete, X.CurrentTime, 0, 0, 0]))
        window.send_event(event, event_mask=X.NoEventMask)
        self.connection.sync()

    # Pixels --------------------------------------------------------------

    def grab(self, x=0, y=0, width=None, height=None):
        """An (height, width, 3) array of RGB values of the root window's region."""
        width = self.width if width is None else width
        height = self.height if height is None else height
        root = self.connection.screen().root
        image = root.get_image(x, y, width, height, X.ZPixmap, 0xFFFFFFFF)
        data = numpy.frombuffer(image.data, dtype=numpy.uint8)
        data = data.reshape(height, width, 4)
        return data[:, :, [2, 1, 0]].copy()

    def grab_window(self, window):
        x, y, width, height = self.geometry(window)
        return self.grab(max(x, 0), max(y, 0), width, height)

    def grab_contents(self, window):
        """The window's own pixels, (height, width, 3) RGB, read from the window itself:
        under a rootless XWayland the root window holds no picture of it."""
        geometry = window.get_geometry()
        image = window.get_image(0, 0, geometry.width, geometry.height, X.ZPixmap,
                                 0xFFFFFFFF)
        data = numpy.frombuffer(image.data, dtype=numpy.uint8)
        data = data.reshape(geometry.height, geometry.width, 4)
        return data[:, :, [2, 1, 0]].copy()


class XServer(Xvfb, XDisplay):
    """A private Xvfb with one screen of the given size, and a connection to it."""

    def __init__(self, width=1920, height=1080):
        Xvfb.__init__(self, width, height)
        try:
            XDisplay.__init__(self, self.name)
        except BaseException:
            Xvfb.close(self)
            raise

    def close(self):
        XDisplay.close(self)
        Xvfb.close(self)


class FrameTimes(Closing):
    """When the intro's window gets its new pictures: a connection of its own to the X
    server has the DAMAGE extension report every change of the window's contents. Each
    buffer swap is one; changes within one millisecond of the server's clock count as one
    frame. A test reads from them the gaps between frames that the run actually had, to
    ask of a scene only what the frame rate allows it to do. swaps() counts every report
    instead: on Xvfb each buffer swap of the intro reports the whole window once, however
    close together two swaps come (at hundreds of frames a second, and in bursts on a busy
    machine, many share a millisecond)."""

    def __init__(self, display_name, window):
        self.connection = xdisplay.Display(display_name)
        require(self.connection.has_extension("DAMAGE"), "the X server has no DAMAGE")
        self.connection.damage_query_version()  # the server takes no request before it
        target = self.connection.create_resource_object("window", window.id)
        target.damage_create(damage.DamageReportRawRectangles)
        self.connection.flush()
        self.lock = threading.Lock()
        self.server_ms = []    # the server's time of each frame
        self.arrived = []      # time.monotonic() when it was read here
        self.reports = 0       # every DamageNotify, those within a millisecond too
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        while True:
            try:
                event = self.connection.next_event()
            except Exception:
                return   # the connection was closed
            # By name: the display loads its own copy of the extension's module.
            if type(event).__name__ == "DamageNotify":
                now = time.monotonic()
                with self.lock:
                    self.reports += 1
                    if not self.server_ms or self.server_ms[-1] != event.timestamp:
                        self.server_ms.append(event.timestamp)
                        self.arrived.append(now)

    def moments(self):
        """Each frame's time on the time.monotonic() clock: the server's times, moved by
        the smallest delay with which any of them was read here."""
        with self.lock:
            server = numpy.array(self.server_ms, dtype=float) / 1000
            arrived = numpy.array(self.arrived)
        if not len(server):
            return server
        return server + (arrived - server).min()

    def count(self):
        with self.lock:
            return len(self.server_ms)

    def swaps(self):
        """How many changes of the window's contents (buffer swaps) the server reported."""
        with self.lock:
            return self.reports

    def largest_gap(self, start, end):
        """The longest time in seconds from start to end (time.monotonic()) without a
        new frame."""
        moments = self.moments()
        inside = moments[(moments > start) & (moments < end)]
        edges = numpy.concatenate(([start], inside, [end]))
        return float(numpy.diff(edges).max())

    def wait_frames(self, count=1, timeout=20.0):
        """Waits until `count` more frames than now have arrived."""
        target = self.count() + count
        deadline = time.monotonic() + timeout
        while self.count() < target:
            require(time.monotonic() < deadline, f"no {count} new frames within {timeout} s")
            time.sleep(0.005)

    def close(self):
        try:
            self.connection.close()
        except Exception:
            pass
