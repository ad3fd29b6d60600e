# Shell code shared by scripts/run, scripts/tour and scripts/probe-idle.
# Sourced from the root of the source tree:
#   source scripts/lib.sh
#
# The build folder and what the scripts run from it:
#   lw_build     LW_BUILD_DIR, else build (relative to the source tree)
#   lw_build_dir the same as an absolute path
#   lw_program   the program file, lw_xtool the X tool (absolute paths)
#
#   lw_need_files NAME FILE...      each file is an executable, else NAME says
#                                   it is missing and the script ends
#   lw_need_tools NAME TOOL...      each tool is installed, else the same
#   lw_wait_for SECONDS COMMAND...  waits up to SECONDS for COMMAND to succeed
#   lw_ended PID                    whether the process has ended
#   lw_stop_pid PID                 ends it: SIGTERM, SIGKILL after 5 seconds
#   lw_hosts RUNTIME                the tray hosts serving that runtime folder
#   lw_stop_hosts RUNTIME           ends them: SIGTERM, SIGKILL after 10 seconds
#   lw_start_xvfb WORK              starts Xvfb (1024x768) on a free display
#                                   number, its log in WORK; exports DISPLAY
#                                   and sets lw_xvfb_pid
#   lw_start_trayer WORK            starts trayer as the tray in the top right
#                                   corner and waits until it owns the tray
#                                   selection; sets lw_tray_pid
#   lw_start_sway                   starts a headless sway (800x600, no
#                                   Xwayland) in a folder of its own, as
#                                   "nobody" when run as root (sway refuses
#                                   root); exports WAYLAND_DISPLAY (the
#                                   socket's path) and SWAYSOCK, sets
#                                   lw_sway_pid and lw_sway_folder
#   lw_as_sway_user COMMAND...      runs COMMAND as sway's user
# The last three return non-zero when the program did not start.
#   lw_write_settings FILE EVERY LASTING
#                                   writes the 76-byte settings file: a Micro
#                                   Pause every EVERY seconds for LASTING seconds,
#                                   with its alert first; non-zero when the
#                                   file did not come out at 76 bytes

# The variables set here are for the scripts that source this file.
# shellcheck shell=bash disable=SC2034

lw_build="${LW_BUILD_DIR:-build}"
case "$lw_build" in
  /*) lw_build_dir="$lw_build" ;;
  *) lw_build_dir="$PWD/$lw_build" ;;
esac
lw_program="$lw_build_dir/app/lullaway"
lw_xtool="$lw_build_dir/tools/xtool/lw-xtool"
lw_xvfb_pid=""
lw_tray_pid=""
lw_sway_pid=""
lw_sway_folder=""

lw_need_files() {
  local name="$1" file
  shift
  for file in "$@"; do
    if [ ! -x "$file" ]; then
      echo "$name: $file is missing; build first (scripts/build)" >&2
      exit 1
    fi
  done
}

lw_need_tools() {
  local name="$1" tool
  shift
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null; then
      echo "$name: $tool is not installed (scripts/install-deps installs it)" >&2
      exit 1
    fi
  done
}

lw_wait_for() {
  local seconds="$1"
  shift
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    [ "$SECONDS" -ge "$deadline" ] && return 1
    sleep 0.05
  done
}

lw_ended() { ! kill -0 "$1" 2>/dev/null; }

lw_stop_pid() {
  local pid="$1"
  [ -n "$pid" ] || return 0
  kill "$pid" 2>/dev/null || true
  lw_wait_for 5 lw_ended "$pid" || kill -9 "$pid" 2>/dev/null || true
}

# Found by their environment, so that hosts of other sessions are left alone.
lw_hosts() {
  local pid
  for pid in $(pgrep -x bdeskbar-host || true); do
    if tr '\0' '\n' 2>/dev/null <"/proc/$pid/environ" | grep -qxF "XDG_RUNTIME_DIR=$1"; then
      echo "$pid"
    fi
  done
}

_lw_no_hosts() { [ -z "$(lw_hosts "$1")" ]; }

lw_stop_hosts() {
  local pid
  for pid in $(lw_hosts "$1"); do kill "$pid" 2>/dev/null || true; done
  lw_wait_for 10 _lw_no_hosts "$1" ||
    for pid in $(lw_hosts "$1"); do kill -9 "$pid" 2>/dev/null || true; done
}

# Xvfb writes its display number to fd 3 once it takes connections.
_lw_display_ready() { grep -q '^[0-9][0-9]*$' "$1" 2>/dev/null; }

lw_start_xvfb() {
  local work="$1"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset \
    3>"$work/display" >"$work/xvfb.log" 2>&1 &
  lw_xvfb_pid=$!
  lw_wait_for 20 _lw_display_ready "$work/display" || return 1
  DISPLAY=":$(cat "$work/display")"
  export DISPLAY
}

lw_start_trayer() {
  local work="$1"
  trayer --edge top --align right --widthtype request --height 24 --SetDockType true \
    >"$work/trayer.log" 2>&1 &
  lw_tray_pid=$!
  "$lw_xtool" owner _NET_SYSTEM_TRAY_S0 20 >/dev/null
}

# As "nobody" when run as root: sway refuses root.
lw_sway_user=()
[ "$(id -u)" -eq 0 ] && lw_sway_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)

lw_as_sway_user() { "${lw_sway_user[@]}" "$@"; }

_lw_sway_ready() {
  compgen -G "$lw_sway_folder/runtime/wayland-[0-9]" >/dev/null &&
    compgen -G "$lw_sway_folder/runtime/sway-ipc.*.sock" >/dev/null
}

lw_start_sway() {
  lw_sway_folder="$(mktemp -d "${TMPDIR:-/tmp}/lullaway-sway.XXXXXX")"
  mkdir -m 700 "$lw_sway_folder/runtime"
  printf 'xwayland disable\noutput * mode 800x600\n' >"$lw_sway_folder/config"
  [ "$(id -u)" -eq 0 ] && chown -R nobody:nogroup "$lw_sway_folder"
  "${lw_sway_user[@]}" env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS \
    HOME="$lw_sway_folder" XDG_RUNTIME_DIR="$lw_sway_folder/runtime" \
    XDG_CONFIG_HOME="$lw_sway_folder" WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 \
    WLR_RENDERER=pixman sway -c "$lw_sway_folder/config" >"$lw_sway_folder/sway.log" 2>&1 &
  lw_sway_pid=$!
  lw_wait_for 30 _lw_sway_ready || return 1
  WAYLAND_DISPLAY="$(compgen -G "$lw_sway_folder/runtime/wayland-[0-9]" | head -1)"
  SWAYSOCK="$(compgen -G "$lw_sway_folder/runtime/sway-ipc.*.sock" | head -1)"
  export WAYLAND_DISPLAY SWAYSOCK
}

# A little-endian 32-bit integer as printf escapes.
_lw_le32() {
  printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $((($1 >> 8) & 255)) \
    $((($1 >> 16) & 255)) $((($1 >> 24) & 255))
}

# Times as 0:MM:SS; the file holds the total, so minutes may pass 59. The
# Rest Break every 30 minutes for 10 with its alert, the Daily Limit off.
lw_write_settings() {
  local file="$1" every="$2" lasting="$3" bytes=""
  bytes+='\x01\x01\x00\x00'                               # clickToggle, mpEnabled
  bytes+="$(_lw_le32 0)$(_lw_le32 $((every / 60)))"       # MP every 0:MM
  bytes+="$(_lw_le32 $((every % 60)))"                    #   :SS
  bytes+="$(_lw_le32 0)$(_lw_le32 $((lasting / 60)))"     # for 0:MM
  bytes+="$(_lw_le32 $((lasting % 60)))"                  #   :SS
  bytes+='\x01\x00\x01\x00'                               # alert, no block; rbEnabled
  bytes+="$(_lw_le32 0)$(_lw_le32 30)$(_lw_le32 0)"       # RB every 0:30:00
  bytes+="$(_lw_le32 0)$(_lw_le32 10)$(_lw_le32 0)"       # for 0:10:00
  bytes+='\x01\x00\x00\x00'                               # alert, no block; DL off
  bytes+="$(_lw_le32 8)$(_lw_le32 0)$(_lw_le32 0)"        # DL at 8:00:00
  bytes+='\x01\x00\x00\x00'                               # ask first, no shutdown
  printf '%b' "$bytes" >"$file"
  [ "$(stat -c %s "$file")" -eq 76 ]
}
