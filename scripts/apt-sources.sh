#!/usr/bin/env bash
# Prints the files of this machine's apt sources, one a line, one-line and deb822 files
# alike, for mmdebstrap to read as its mirrors: the roots it makes then come from the
# very archives this machine installs from.
set -euo pipefail
found=0
for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
  if [ -s "$file" ]; then echo "$file"; found=1; fi
done
[ $found -eq 1 ] || { echo "apt-sources: no apt sources found" >&2; exit 1; }
