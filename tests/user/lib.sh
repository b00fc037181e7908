# shellcheck shell=bash
# Helpers of the user-path checks; sourced.

# Private settings and runtime folders for the viewers a check starts (the build cache stays the user's),
# below a new folder that it names in `base`.
zk_private_xdg() {
  base="$(mktemp -d "${TMPDIR:-/tmp}/zk-user-XXXXXX")"
  mkdir -m 700 "$base/config" "$base/runtime"
  export XDG_CONFIG_HOME="$base/config" XDG_RUNTIME_DIR="$base/runtime"
}

# The viewable top-level windows of a process, topmost first.
zk_windows_of() {
  local w
  for w in $(xwininfo -root -children 2>/dev/null | awk '/^ +0x/ {print $1}'); do
    xprop -id "$w" _NET_WM_PID 2>/dev/null | grep -q "= $1\$" || continue
    xwininfo -id "$w" 2>/dev/null | grep -q 'Map State: IsViewable' && echo "$w"
  done
}

# Waits up to $2 seconds until the process shows a window whose title holds $3 (any window when empty);
# prints its id.
zk_wait_window() {
  local pid="$1" end=$((SECONDS + $2)) title="${3:-}" w
  # By the clock: each round starts X tools, which take long on a loaded machine.
  while [ "$SECONDS" -lt "$end" ]; do
    for w in $(zk_windows_of "$pid"); do
      if [ -z "$title" ] || xprop -id "$w" _NET_WM_NAME WM_NAME 2>/dev/null | grep -qF "$title"; then
        echo "$w"
        return 0
      fi
    done
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# Stops a viewer as the session's end does, then for good.
zk_stop() {
  kill "$1" 2>/dev/null || true
  for _ in $(seq 1 100); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
  kill -9 "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

# The fixture's four quadrants (80 x 60 each), checked at their centres in a capture of the window.
zk_check_quadrants() {
  local shot="$1" bad=0 want x y got
  for want in "40 32 srgb(200,40,40)" "120 32 srgb(40,200,40)" "40 92 srgb(40,40,200)" "120 92 srgb(230,200,20)"; do
    read -r x y want <<<"$want"
    got="$(convert "$shot" -format "%[pixel:p{$x,$y}]" info: 2>/dev/null)"
    if [ "$got" != "$want" ]; then
      echo "$shot: pixel ($x, $y) is $got, not $want" >&2
      bad=1
    fi
  done
  return "$bad"
}
