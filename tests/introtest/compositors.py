"""Wayland compositors with XWayland, as the intro meets them on phones and desktops, run
headless on private folders: phoc (the wlroots compositor of Phosh) with one output of a
given mode, scale and rotation, and weston with its headless back end. Each gives `display`,
its XWayland's X display, and `wayland`, its Wayland socket; clients reach it with
env(). phoc's screen is read back with grim and typed on with wtype (a virtual keyboard
that uploads a keymap of its own)."""
import os
import re
import subprocess
import time

import numpy

from introtest.process import (Closing, PrivateFolders, end_process, environment, log_tail,
                               remove_stale_x_files, require, run_client)

START_TIMEOUT = 20.0   # seconds a compositor and its XWayland may take to come up

# No devices, no seat, no GPU: the headless back end, the pixman renderer, no libinput
# devices, GLib's settings in memory.
HEADLESS = {"WLR_BACKENDS": "headless", "WLR_RENDERER": "pixman", "WLR_HEADLESS_OUTPUTS": "1",
            "WLR_LIBINPUT_NO_DEVICES": "1", "GSETTINGS_BACKEND": "memory"}
DROPPED = ("DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "PULSE_SERVER", "PULSE_SINK")


class Compositor(Closing):
    def env(self):
        return {"DISPLAY": self.display, "WAYLAND_DISPLAY": self.wayland,
                "XDG_RUNTIME_DIR": self.folders.runtime}

    def check(self):
        status = self.process.poll()
        require(status is None, f"{self.name} ended with status {status}:\n" + self.log())

    def log(self):
        return log_tail(self.log_path)

    def close(self):
        if self.process is not None:
            # phoc's session command and XWayland go with it: its own process group.
            try:
                os.killpg(self.process.pid, 15)
            except ProcessLookupError:
                pass
            end_process(self.process)
            remove_stale_x_files(getattr(self, "display", None))
        self.folders.close()


class Phoc(Compositor):
    """phoc, headless, with XWayland and one output of `mode` (width, height), `scale` and
    `rotate` (0, 90, 180 or 270 degrees, as phoc.ini names it)."""
    name = "phoc"

    def __init__(self, mode=(720, 1440), scale=2, rotate=0):
        self.process = None
        self.folders = PrivateFolders("intro-phoc-")
        self.log_path = os.path.join(self.folders.path, "phoc.log")
        self.wayland = "wayland-0"
        config = os.path.join(self.folders.path, "phoc.ini")
        with open(config, "w") as out:
            out.write(f"[core]\nxwayland=true\n[output:HEADLESS-1]\nmode={mode[0]}x{mode[1]}\n"
                      f"scale={scale}\n" + (f"rotate={rotate}\n" if rotate else ""))
        found = os.path.join(self.folders.path, "display")
        # The session command writes the X display phoc gives its clients, then waits.
        session = f'printf %s "$DISPLAY" >{found}.part && mv {found}.part {found} && exec sleep 86400'
        try:
            with open(self.log_path, "wb") as log:
                self.process = subprocess.Popen(
                    ["phoc", "-C", config, "-E", f"sh -c '{session}'"],
                    env=environment(self.folders, HEADLESS, drop=DROPPED),
                    stdin=subprocess.DEVNULL, stdout=log, stderr=log, start_new_session=True)
            deadline = time.monotonic() + START_TIMEOUT
            while not os.path.exists(found):
                self.check()
                require(time.monotonic() < deadline, "phoc did not start its session:\n"
                        + self.log())
                time.sleep(0.05)
            with open(found) as text:
                self.display = text.read().strip()
            require(self.display, "phoc gave no X display (is xwayland installed?)")
        except BaseException:
            self.close()
            raise

    def screenshot(self):
        """The output as grim reads it: (height, width, 3) RGB, in output pixels."""
        result = subprocess.run(["grim", "-t", "ppm", "-"], capture_output=True,
                                env=environment(self.folders, self.env(), drop=DROPPED),
                                timeout=20, stdin=subprocess.DEVNULL)
        require(result.returncode == 0, f"grim failed: {result.stderr.decode()}")
        return ppm_pixels(result.stdout)

    def type(self, *args):
        """Runs wtype with these arguments (text, or -k KEYSYM): it makes a virtual keyboard,
        uploads a keymap holding just the keys it types (from keycode 9 on), types them and
        goes. It waits 300 ms between the keymap and the first key: XWayland (22.1) drops
        a press that follows a new keymap at once (it passes on only the release)."""
        result = run_client(["wtype", "-s", "300", *args], self.folders, self.env())
        require(result.returncode == 0, f"wtype {' '.join(args)} failed: {result.stderr}")


class Weston(Compositor):
    """weston, headless (pixman), with XWayland, one output of `mode` (width, height)."""
    name = "weston"

    def __init__(self, mode=(1280, 720)):
        self.process = None
        self.folders = PrivateFolders("intro-weston-")
        self.log_path = os.path.join(self.folders.path, "weston.log")
        self.wayland = "wayland-intro"
        try:
            with open(self.log_path, "wb") as log:
                self.process = subprocess.Popen(
                    ["weston", "--backend=headless-backend.so", "--xwayland",
                     f"--width={mode[0]}", f"--height={mode[1]}", f"--socket={self.wayland}",
                     "--idle-time=0"],
                    env=environment(self.folders, HEADLESS, drop=DROPPED),
                    stdin=subprocess.DEVNULL, stdout=log, stderr=log, start_new_session=True)
            deadline = time.monotonic() + START_TIMEOUT
            self.display = None
            while self.display is None:
                self.check()
                with open(self.log_path, "rb") as log:
                    listening = re.search(rb"xserver listening on display (:\d+)", log.read())
                if listening:
                    self.display = listening.group(1).decode()
                    break
                require(time.monotonic() < deadline, "weston did not start XWayland:\n"
                        + self.log())
                time.sleep(0.05)
        except BaseException:
            self.close()
            raise


def ppm_pixels(data):
    """(height, width, 3) uint8 RGB of a binary 8-bit PPM (P6) without comments, as grim
    writes it."""
    header = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", data)
    require(header, f"not an 8-bit PPM: {data[:20]!r}")
    width, height = int(header.group(1)), int(header.group(2))
    pixels = numpy.frombuffer(data[header.end():header.end() + width * height * 3],
                              dtype=numpy.uint8)
    return pixels.reshape(height, width, 3).copy()
