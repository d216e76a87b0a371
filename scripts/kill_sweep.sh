#!/bin/bash
# Kills the launcher at every rename and delete step of every import (Hard
# Mode, Body Sculpting, HD Models+, button icons, HD Fonts and GUI, the HD
# Project) and of the HD uninstall, then checks what the next start leaves,
# and prints per kind: the kill points, how many lost anything, how many left
# a staging or backup folder, how many left a folder an import goes on from.
# Then the same with the disk filling at each write of those runs (as when
# another program fills it). Then the cross builds' outputs (the APK, the
# AppImage, the plain Linux folder): a kill at every rename, delete and write
# in the output folder, and a full disk from each of those writes, with the
# files it leaves checked whole. Linux only (the fault shim is loaded with
# LD_PRELOAD).
#
#   bash scripts/kill_sweep.sh [BUILD_DIR]       (default build/linux)
#
# QM_SWEEP_LAUNCHER=PATH sweeps another launcher build with the same checks.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/linux}
cmake --build "$build" --target test_kill_sweep test_cross_kill_sweep -j 4
QM_KILL_SWEEP=all "$build/tests/mod_tasks/test_kill_sweep" --gtest_brief=1
QM_KILL_SWEEP=all "$build/tests/gamebuild/cross/test_cross_kill_sweep" --gtest_brief=1
