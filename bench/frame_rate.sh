#!/usr/bin/env bash
# Unpaced frame rate of the whole program: the demo title and the player on
# RotZoom, 3000 frames each, sound off, headless, optimised line renderer.
# Every run is repeated and the median is printed (the machine's load makes
# single runs noisy).
#
#   bench/frame_rate.sh [build-dir] [runs] [frames]
#
# Environment: TALVOR_BENCH_ROM overrides the player's ROM;
# TALVOR_BENCH_RENDERER=0 measures the per-pixel renderer instead;
# TALVOR_BENCH_BASELINE=<other build dir> measures that build too, its runs
# taking turns with this build's so that both see the same load (before and
# after a change, side by side).
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
runs=${2:-3}
frames=${3:-3000}
renderer=${TALVOR_BENCH_RENDERER:-1}
rom=${TALVOR_BENCH_ROM:-$here/../shared/testdata/roms/PPU/RotZoom.sfc}

baseline=${TALVOR_BENCH_BASELINE:-}
builds=("$build")
[[ -n $baseline ]] && builds=("$baseline" "$build")
for b in "${builds[@]}"; do
  for exe in "$b/titles/demo/talvor-demo" "$b/titles/player/talvor-player"; do
    [[ -x $exe ]] || { echo "missing $exe (build the talvor-demo and talvor-player targets)" >&2; exit 1; }
  done
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/config.ini" <<EOF
[General]
DisableFrameDelay = 1
SkipLauncher = 1
[Graphics]
NewRenderer = $renderer
[Sound]
EnableAudio = 0
EOF

if [[ $renderer == 1 ]]; then
  echo "renderer: optimised line renderer (NewRenderer = 1)"
else
  echo "renderer: per-pixel renderer (NewRenderer = $renderer)"
fi
echo "frames per run: $frames, runs: $runs, sound off, SDL_VIDEODRIVER=dummy"

# One run; prints the loop's own frames per second from its closing report.
run_once() {
  local log=$work/run.log
  SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy TALVOR_RUN_FRAMES=$frames \
    "$@" --no-launcher --config "$work/config.ini" >"$log" 2>&1 || {
    echo "run failed: $*" >&2
    tail -20 "$log" >&2
    exit 1
  }
  grep -q "after $frames frames" "$log" || { echo "run did not reach $frames frames: $*" >&2; exit 1; }
  # Wall-clock frames/s, and frames per second of process CPU time, which
  # stays meaningful when other work shares the cores.
  sed -n 's/.*frame service: .* fps=\([0-9.]*\) cpu_seconds=\([0-9.]*\).*/\1 \2/p' "$log" | tail -1 |
    awk -v f="$frames" '{printf "%.1f %.1f\n", $1, ($2 > 0 ? f / $2 : 0)}'
}

median() { sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

# measure NAME ARGS...: ARGS after the executable's path relative to the
# build ("titles/demo/talvor-demo" ...); every build's runs take turns.
measure() {
  local name=$1 exe=$2
  shift 2
  local -A wall cpu
  local w c b
  for ((i = 0; i < runs; i++)); do
    for b in "${builds[@]}"; do
      read -r w c < <(run_once "$b/$exe" "$@")
      wall[$b]+="$w "
      cpu[$b]+="$c "
    done
  done
  for b in "${builds[@]}"; do
    local label=$name
    [[ ${#builds[@]} -gt 1 ]] && label="$name ($([[ $b == "$baseline" ]] && echo before || echo after))"
    printf '%-33s median %8.1f frames/s wall clock (runs: %s)\n' "$label" \
      "$(printf '%s\n' ${wall[$b]} | median)" "${wall[$b]% }"
    printf '%-33s median %8.1f frames/s of CPU time (runs: %s)\n' "" \
      "$(printf '%s\n' ${cpu[$b]} | median)" "${cpu[$b]% }"
  done
}

measure "demo title" titles/demo/talvor-demo
if [[ -f $rom ]]; then
  measure "player $(basename "$rom")" titles/player/talvor-player --rom "$rom"
else
  echo "player: skipped, no ROM at $rom"
fi
