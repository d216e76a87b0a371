#!/usr/bin/env bash
# Runs the Windows build's tests under wine: a prefix of its own inside the
# build folder, a persistent wineserver detached from the terminal, and the
# crash debugger off (with it a crashing test would exit 0).
set -euo pipefail
# The whole run shares one X server of its own when Xvfb is there: the first
# process that makes a window starts wine's desktop on its display, and every
# later window of the run lives on that desktop.
if [ -z "${QM_XVFB_DISPLAY:-}" ] && command -v Xvfb >/dev/null 2>&1; then
  exec bash "$(dirname "$0")/with_xvfb.sh" bash "$0" "$@"
fi
build=$(cd "$1" && pwd); shift
export WINEPREFIX="$build/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="winedbg.exe=d;mscoree=d;mshtml=d"
export WINEARCH=win64
mkdir -p "$WINEPREFIX"
# The server is started before anything else runs in the prefix, and
# waited for: a wine program started while it is not yet up starts a
# server of its own, which ends with that program's last process, and the
# prefix's services then start again under the first test, holding that
# test's output open, so that CTest waits for its end until the timeout.
wineserver -p </dev/null >/dev/null 2>&1
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
wine wineboot -i </dev/null >/dev/null 2>&1 || true
# Wine's desktop (explorer.exe) is started by the first process that asks
# for the desktop's window, keeps that process's standard error open, and
# ends a second after the last process on the desktop has. The boot starts
# it, but it may end before the first test joins: started again by a test,
# it holds that test's output, and CTest waits for the test as long as any
# process stays on the desktop, until the timeout when one outlives the
# run. A process of the run's own, its output going nowhere, stays on the
# desktop from here to the end of the run, and starts it again if need be
# before any test runs.
keeper="$build/tests/core/qm_test_child.exe"
if [ -f "$keeper" ]; then
  keeper_out="$WINEPREFIX/desktop_keeper.out"
  rm -f "$keeper_out"
  wine "$keeper" desktop print ready sleep 2000000000 </dev/null >"$keeper_out" 2>/dev/null &
  # Two minutes at most: a guard against a hang, long enough for a busy machine.
  for _ in $(seq 1 1200); do
    grep -q ready "$keeper_out" 2>/dev/null && break
    sleep 0.1
  done
  grep -q ready "$keeper_out" 2>/dev/null || echo "wine_ctest: the desktop's keeper did not start" >&2
fi
ctest --test-dir "$build" --output-on-failure --no-tests=error "$@"
