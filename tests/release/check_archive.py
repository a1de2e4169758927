"""The release zip as a user unpacks it, and the video beside it: exactly the five files
(the two programs, the .nfo, the file_id.diz and the screenshot); the programs for x86-64
and AArch64, stripped; the .nfo plain ASCII of at most 80 columns naming every credit and
greeting of the show's pages; the file_id.diz at most 45 columns and 10 lines; the
screenshot a 640x480 PNG; the video 3840x2160 at 60 frames a second, the whole show long.

    check_archive.py ZIP VIDEO PAGES_FOLDER
"""
import json
import os
import re
import struct
import subprocess
import sys
import tempfile
import zipfile

ZIP, VIDEO, PAGES = sys.argv[1:4]
PROGRAMS = {"tolvenmere-linux-x86_64": 62, "tolvenmere-linux-aarch64": 183}  # ELF e_machine
EXPECTED = {"tolvenmere.nfo", "file_id.diz", "tolvenmere.png", *PROGRAMS}
failures = []


def check(condition, message):
    print(("ok      " if condition else "FAILED  ") + message, flush=True)
    if not condition:
        failures.append(message)


def text_block(data, name, columns, lines=None):
    check(all(byte in (9, 10) or 32 <= byte < 127 for byte in data),
          f"{name} is plain ASCII (no tabs but printable characters and newlines)")
    rows = data.decode("ascii", "replace").split("\n")
    if rows and rows[-1] == "":
        rows.pop()
    width = max(len(row) for row in rows)
    check(b"\t" not in data and width <= columns, f"{name}: {width} columns, at most {columns}")
    if lines is not None:
        check(len(rows) <= lines, f"{name}: {len(rows)} lines, at most {lines}")
    return "\n".join(rows)


archive = zipfile.ZipFile(ZIP)
names = {info.filename for info in archive.infolist()}
check(names == EXPECTED, f"the zip holds exactly {sorted(EXPECTED)} (it holds {sorted(names)})")
for name, machine in PROGRAMS.items():
    if name not in names:
        continue
    data = archive.read(name)
    info = archive.getinfo(name)
    check(data[:4] == b"\x7fELF" and struct.unpack_from("<H", data, 18)[0] == machine,
          f"{name} is an ELF program for machine {machine}")
    check((info.external_attr >> 16) & 0o111 != 0, f"{name} is executable in the zip")
    # A stripped program has no .symtab section.
    with tempfile.NamedTemporaryFile() as copy:
        copy.write(data)
        copy.flush()
        result = subprocess.run(["readelf", "-S", "-W", copy.name], capture_output=True)
    check(result.returncode == 0 and b".text" in result.stdout and
          b".symtab" not in result.stdout, f"{name} is stripped")

if "tolvenmere.nfo" in names:
    nfo = text_block(archive.read("tolvenmere.nfo"), "tolvenmere.nfo", 80)
    words = set()
    for page in ("page2.txt", "page3.txt"):
        with open(os.path.join(PAGES, page)) as text:
            lines = text.read().splitlines()[1:]   # the heading line is not a name
        for line in lines:
            for part in re.split(r" - |\.{2,}", line):
                if part.strip():
                    words.add(part.strip())
    missing = sorted(word for word in words if word not in nfo)
    check(not missing, f"the .nfo names every credit and greeting of the pages ({missing} missing)")
    for needed in ("Escape", "F11", "x86-64", "AArch64", "X11", "OpenGL", "PulseAudio",
                   "PipeWire", "white background", "2160p.mp4", "2026"):
        check(needed in nfo, f"the .nfo mentions {needed}")
if "file_id.diz" in names:
    text_block(archive.read("file_id.diz"), "file_id.diz", 45, 10)
if "tolvenmere.png" in names:
    png = archive.read("tolvenmere.png")
    size = struct.unpack(">II", png[16:24]) if png[:8] == b"\x89PNG\r\n\x1a\n" else None
    check(size == (640, 480), f"tolvenmere.png is a 640x480 PNG ({size})")

probe = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                        "stream=width,height,r_frame_rate,codec_name:format=duration",
                        "-of", "json", VIDEO], capture_output=True, text=True)
info = json.loads(probe.stdout or "{}")
stream = (info.get("streams") or [{}])[0]
check((stream.get("codec_name"), stream.get("width"), stream.get("height"),
       stream.get("r_frame_rate")) == ("h264", 3840, 2160, "60/1"),
      f"{os.path.basename(VIDEO)}: H.264, 3840x2160 at 60 frames a second ({stream})")
duration = float(info.get("format", {}).get("duration", 0))
check(122 < duration < 124, f"the video lasts the whole show ({duration:.2f} s)")
sys.exit(1 if failures else 0)
