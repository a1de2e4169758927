"""Helpers for the tests that drive the real intro binary from Python (tests/e2e, the capture
tests, the installed package's run, the test command's own check) and for the benchmarks.
Imported by name: CTest and the scripts put the tests folder on PYTHONPATH.

    introtest.process   private folders and environments, the one shape of a lifetime
    introtest.servers   Xvfb, PulseAudio, PipeWire with pipewire-pulse, null sinks, a hung
                        server; also what scripts/lib.sh runs
    introtest.x         an X server as a test uses it: windows, keys, pixels, frame times
    introtest.pictures  regions of the picture, what the scenes look like, PNG files
    introtest.sound     the offline render, recordings of a sink, frame-exact comparison
    introtest.intro     the intro's process

Every server and client started from here has a HOME, XDG_RUNTIME_DIR, XDG_CACHE_HOME and
XDG_CONFIG_HOME of its own, given in its own environment (nothing of this process's
environment is changed), so that the tests leave the user's folders alone: a PulseAudio
client writes its cookie into HOME, Mesa its shader cache into XDG_CACHE_HOME (else into
the account's home, whatever HOME says). Everything that lives a while is a context
manager: the `with` block that made it ends it.
"""

import signal as _signal
import threading as _threading


def _end_with_the_with_blocks(number, _frame):
    raise SystemExit(128 + number)


# A test process ended with SIGTERM (a Ctrl-C'd or stopped test command, a runner ending its
# children) unwinds its `with` blocks like any other failure, so that its servers, busy
# loops and folders go with it instead of living on as orphans. A program that handles the
# signal itself (introtest.servers, run by scripts/lib.sh) keeps its own handler.
if (_threading.current_thread() is _threading.main_thread()
        and _signal.getsignal(_signal.SIGTERM) is _signal.SIG_DFL):
    _signal.signal(_signal.SIGTERM, _end_with_the_with_blocks)
