#!/usr/bin/env python3
"""Parses a state.toml with tomllib and compares it with expected JSON.

usage: check_state_toml.py STATE_TOML EXPECTED_JSON
Exits 0 when equal, 1 (with both printed) when not."""
import json
import sys
import tomllib

with open(sys.argv[1], "rb") as f:
    got = tomllib.load(f)
with open(sys.argv[2], "rb") as f:
    want = json.load(f)
if got != want:
    print("tomllib:", json.dumps(got, ensure_ascii=False, sort_keys=True))
    print("wanted: ", json.dumps(want, ensure_ascii=False, sort_keys=True))
    sys.exit(1)
