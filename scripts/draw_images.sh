#!/usr/bin/env bash
# Redraws the launcher's pictures in assets/img/ from tools/assets/draw_images.py
# (needs python3-pil and fonts-lato). The TGA files are kept in the repository,
# so a build never needs this; run it after changing the drawings and commit
# both.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
exec /usr/bin/python3 "$root/tools/assets/draw_images.py" "$root/assets/img"
