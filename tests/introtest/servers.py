"""The private servers of the tests: an X server (Xvfb), PulseAudio, PipeWire with its
session manager and pipewire-pulse, null sinks, and a server that never answers. Each
runs with folders of its own and logs into its own folder; a server that does not come up
fails with its own last log lines.

This is also the one implementation behind scripts/lib.sh's start_servers: `python3 -m
introtest.servers RUN_DIR` starts the test command's Xvfb and PulseAudio with the same
classes, writes what a shell needs to reach them to RUN_DIR/servers.env and keeps them
until it is sent SIGTERM (or its parent ends). The servers are started here alone, in
Python, because the tests need them as objects (to stop, kill and read them); the shell
reaches them through this module, so both get the same flags and start-up checks.
"""
import os
import signal
import socket
import subprocess
import sys
import time

from introtest.process import (Closing, PrivateFolders, end_process, environment, log_tail,
                               remove_stale_x_files, require, run_client)

START_TIMEOUT = 20.0   # seconds a server may take to answer


class Xvfb(Closing):
    """A private Xvfb with one screen of the given size; `name` is its display."""

    def __init__(self, width=1920, height=1080, inside=None):
        self.width, self.height = width, height
        self.process = None
        self.folders = PrivateFolders("intro-xvfb-", inside)
        self.log_path = os.path.join(self.folders.path, "xvfb.log")
        try:
            self.name = ":" + self._start()
        except BaseException:
            self.close()
            raise

    def _start(self):
        """Starts the server; the display number it writes to its -displayfd pipe."""
        read_end, write_end = os.pipe()
        with os.fdopen(read_end, "rb") as pipe:
            try:
                with open(self.log_path, "wb") as log:
                    self.process = subprocess.Popen(
                        ["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                         f"{self.width}x{self.height}x24", "-nolisten", "tcp", "+extension",
                         "GLX"],
                        pass_fds=(write_end,), stdout=log, stderr=log,
                        stdin=subprocess.DEVNULL,
                        env=environment(self.folders, drop=("DISPLAY",)))
            finally:
                os.close(write_end)
            number = b""
            while not number.endswith(b"\n"):
                chunk = pipe.read(1)
                if not chunk:
                    break
                number += chunk
        require(number.strip(), "Xvfb did not start (is the xvfb package installed?):\n"
                + log_tail(self.log_path))
        return number.decode().strip()

    def close(self):
        if self.process is not None:
            end_process(self.process)
            remove_stale_x_files(getattr(self, "name", None))
        self.folders.close()


# The longest name a Unix socket can have: sun_path's 108 bytes, one for the final 0.
SOCKET_NAME_MAX = 107


def require_socket_name(path, what):
    """Fails, saying so, when a socket's path is too long to be a socket's name."""
    require(len(os.fsencode(path)) <= SOCKET_NAME_MAX,
            f"{what} cannot be made: {path} is {len(os.fsencode(path))} bytes long, "
            f"a Unix socket's name holds {SOCKET_NAME_MAX}")


class PulseServer(Closing):
    """A PulseAudio server of the test's own, on a private socket and folders, with a
    48 kHz null sink that is its default (or none, with_sink=False: a server that refuses
    every playback stream, for it has nowhere to play it)."""

    def __init__(self, with_sink=True, sink="intro_private", inside=None):
        self.folders = PrivateFolders("intro-pulse-", inside)
        # The harness's own pactl runs get folders of their own too.
        self.clients = PrivateFolders("pactl-", self.folders.path)
        self.socket = os.path.join(self.folders.runtime, "native")
        self.server = "unix:" + self.socket
        self.sink = sink if with_sink else None
        try:
            require_socket_name(self.socket, "pulseaudio's socket")
        except BaseException:
            self.folders.close()
            raise
        self.log_path = os.path.join(self.folders.path, "pulseaudio.log")
        command = ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                   "--use-pid-file=no", "--disallow-module-loading=no", "--log-target=stderr",
                   "-L", f"module-native-protocol-unix socket={self.socket} auth-anonymous=1"]
        if with_sink:
            command += ["-L", f"module-null-sink sink_name={sink} rate=48000 channels=2 "
                              "format=s16le"]
        with open(self.log_path, "wb") as log:
            self.process = subprocess.Popen(
                command, env=environment(self.folders, drop=("PULSE_SERVER", "PULSE_SINK")),
                stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        try:
            deadline = time.monotonic() + START_TIMEOUT
            while not self.answers():
                self.check()
                require(time.monotonic() < deadline,
                        f"pulseaudio did not answer within {START_TIMEOUT:.0f} s:\n"
                        + log_tail(self.log_path))
                time.sleep(0.05)
            if with_sink:
                result = self.pactl("set-default-sink", sink)
                require(result.returncode == 0,
                        f"pulseaudio does not take {sink} as its default sink: "
                        f"{result.stderr.strip()}\n" + log_tail(self.log_path))
        except BaseException:
            self.close()
            raise

    def env(self):
        """The environment a client needs to use this server and no other."""
        return {"PULSE_SERVER": self.server, "PULSE_SINK": self.sink}

    def pactl(self, *args):
        return run_client(["pactl", "--server", self.server, *args], self.clients)

    def answers(self):
        return self.pactl("info").returncode == 0

    def check(self):
        """Fails, with the server's last log lines, when it has ended."""
        status = self.process.poll()
        require(status is None, f"pulseaudio ended with status {status}:\n"
                + log_tail(self.log_path))

    def log(self):
        return log_tail(self.log_path)

    def kill(self):
        """Ends the server at once, as a crash would."""
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()

    def close(self):
        self.kill()
        self.folders.close()


# WirePlumber's configuration for a private server: the scripts and fragments installed
# under /usr/share/wireplumber, with these fragments on top from the server's own
# XDG_CONFIG_HOME. The server plays into its own null sink only, so it takes none of the
# machine's devices (ALSA, cameras, Bluetooth). Bluetooth also brings WirePlumber's logind
# module, which needs systemd's folders under /run (seats, sessions, users, machines):
# without them, as in a container or a chroot, it fails ("failed to start systemd logind
# monitor: -2") and WirePlumber ends, so that no stream is ever linked.
WIREPLUMBER_FRAGMENTS = {
    "main.lua.d/60-intro-test.lua": "alsa_monitor.enabled = false\n"
                                    "v4l2_monitor.enabled = false\n"
                                    "libcamera_monitor.enabled = false\n",
    "bluetooth.lua.d/60-intro-test.lua": "bluez_monitor.enabled = false\n",
}


class PipeWireServer(Closing):
    """PipeWire with its session manager and its PulseAudio-compatible server, on private
    folders and a private session bus, with a 48 kHz null sink of its own. `processes`
    holds the four processes (dbus-daemon, pipewire, wireplumber, pipewire-pulse)."""

    def __init__(self, sink="intro_pipewire", inside=None):
        self.folders = PrivateFolders("intro-pipewire-", inside)
        self.clients = PrivateFolders("pactl-", self.folders.path)
        for name, text in WIREPLUMBER_FRAGMENTS.items():
            path = os.path.join(self.folders.config, "wireplumber", name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as fragment:
                fragment.write(text)
        runtime = self.folders.runtime
        bus = "unix:path=" + os.path.join(self.folders.path, "bus")
        self.environment = environment(self.folders, {"DBUS_SESSION_BUS_ADDRESS": bus},
                                       drop=("PULSE_SERVER", "PULSE_SINK", "DISPLAY",
                                             "PIPEWIRE_REMOTE"))
        self.log_path = os.path.join(self.folders.path, "pipewire.log")
        self.processes = []
        self.sink = sink
        self.socket = os.path.join(runtime, "pulse", "native")
        self.server = "unix:" + self.socket
        try:
            require_socket_name(bus[len("unix:path="):], "the session bus's socket")
            require_socket_name(self.socket, "pipewire-pulse's socket")
            self._start(["dbus-daemon", "--session", "--nofork", "--address=" + bus])
            time.sleep(0.2)
            self._start(["pipewire"])
            self._wait_for(os.path.join(runtime, "pipewire-0"))
            self._start(["wireplumber"])
            self._start(["pipewire-pulse"])
            self._wait_for(self.socket)
            deadline = time.monotonic() + START_TIMEOUT
            while True:
                result = self.pactl("load-module", "module-null-sink", f"sink_name={sink}",
                                    "rate=48000", "channels=2", "format=s16le")
                if result.returncode == 0:
                    break
                self.check()
                require(time.monotonic() < deadline,
                        f"pipewire-pulse does not take a null sink: {result.stderr.strip()}\n"
                        + self.log())
                time.sleep(0.1)
            while sink not in self.pactl("list", "short", "sinks").stdout:
                self.check()
                require(time.monotonic() < deadline, "the null sink did not appear:\n"
                        + self.log())
                time.sleep(0.1)
            self.check()
        except BaseException:
            self.close()
            raise

    def _start(self, command):
        with open(self.log_path, "ab") as log:
            self.processes.append(subprocess.Popen(command, env=self.environment,
                                                   stdin=subprocess.DEVNULL, stdout=log,
                                                   stderr=log))

    def _wait_for(self, path):
        deadline = time.monotonic() + START_TIMEOUT
        while not os.path.exists(path):
            self.check()
            require(time.monotonic() < deadline, f"{path} did not appear:\n" + self.log())
            time.sleep(0.05)

    def env(self):
        return {"PULSE_SERVER": self.server, "PULSE_SINK": self.sink}

    def pactl(self, *args):
        return run_client(["pactl", "--server", self.server, *args], self.clients)

    def check(self):
        """Fails, with the servers' last log lines, when one of them has ended."""
        ended = [f"{os.path.basename(p.args[0])} (status {p.returncode})"
                 for p in self.processes if p.poll() is not None]
        require(not ended, f"{', '.join(ended)} ended:\n" + self.log())

    def log(self):
        return log_tail(self.log_path)

    def close(self):
        for process in reversed(self.processes):
            end_process(process)
        self.folders.close()


class NullSink(Closing):
    """A null sink of the test's own on a PulseAudio server (by default the test command's,
    PULSE_SERVER), so that its monitor carries this test's intro alone."""

    def __init__(self, name, server=None):
        self.server = server or os.environ.get("PULSE_SERVER")
        require(self.server, "PULSE_SERVER is not set: no sound server")
        self.name = name
        self.clients = PrivateFolders("intro-sink-")
        self.module = None
        result = self.pactl("load-module", "module-null-sink", f"sink_name={name}",
                            "rate=48000", "channels=2", "format=s16le")
        if result.returncode != 0:
            self.clients.close()
            raise AssertionError(f"cannot load a null sink on {self.server}: "
                                 f"{result.stderr.strip()}")
        self.module = result.stdout.strip()

    def pactl(self, *args):
        return run_client(["pactl", "--server", self.server, *args], self.clients)

    def close(self):
        if self.module is not None:
            self.pactl("unload-module", self.module)
            self.module = None
        self.clients.close()


class SilentServer(Closing):
    """A socket where a sound server should be that takes connections and never says a
    word: a hung server."""

    def __init__(self):
        self.folders = PrivateFolders("intro-silent-")
        path = os.path.join(self.folders.runtime, "native")
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.listener.bind(path)
        self.listener.listen(16)
        self.server = "unix:" + path

    def env(self):
        return {"PULSE_SERVER": self.server}

    def close(self):
        self.listener.close()
        self.folders.close()


# What scripts/lib.sh runs -----------------------------------------------------------------

TEST_COMMAND_SINK = "intro_test"


def serve(run_dir):
    """Starts the test command's Xvfb (1920 x 1080) and PulseAudio (null sink intro_test)
    in run_dir, writes run_dir/servers.env (shell assignments) and keeps them until
    SIGTERM, SIGINT or the end of the parent process."""
    parent = os.getppid()

    def stop(*_):
        raise SystemExit(0)

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    with Xvfb(1920, 1080, inside=run_dir) as x, \
            PulseServer(sink=TEST_COMMAND_SINK, inside=run_dir) as pulse:
        values = {"DISPLAY": x.name, "PULSE_SERVER": pulse.server,
                  "INTRO_SINK": pulse.sink, "INTRO_PULSE_PID": str(pulse.process.pid),
                  "INTRO_XVFB_PID": str(x.process.pid)}
        path = os.path.join(run_dir, "servers.env")
        with open(path + ".part", "w") as env_file:
            env_file.writelines(f"{key}='{value}'\n" for key, value in values.items())
        os.rename(path + ".part", path)
        while os.getppid() == parent:
            require(x.process.poll() is None, "Xvfb ended:\n" + log_tail(x.log_path))
            pulse.check()
            time.sleep(0.5)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: python3 -m introtest.servers RUN_DIR")
    try:
        serve(sys.argv[1])
    except AssertionError as failure:
        sys.exit(f"servers: {failure}")
