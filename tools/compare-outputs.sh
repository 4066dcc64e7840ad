#!/usr/bin/env bash
# Runs the same scans with two builds of the programs and compares every
# output byte for byte: the command log, the reported points, the ball-centre
# data file, the contour picture and the summary (its wall-clock lines
# removed). For each built-in part: `morvane-sim scan` with the agent in
# process and in its own process, in millimetres and in inches, `morvane-sim
# scan --machine ipp://` against a `morvane-sim serve-ipp` of the same build,
# and `morvane-host scan --machine ipp://`.
#
#   tools/compare-outputs.sh OLD_BIN NEW_BIN [WORK_DIR]
#
# OLD_BIN and NEW_BIN are folders holding morvane-sim, morvane-host,
# morvane-agent and the language libraries (a build's bin/ folder, or a copy).
# Exit status 0 when every output is the same, 1 when any differs.
set -euo pipefail
old=$(cd "$1" && pwd)
new=$(cd "$2" && pwd)
work=${3:-$(mktemp -d)}
mkdir -p "$work"
parts=(wave plane tilted-plane sphere cylinder)
servers=()
cleanup() {
    for p in "${servers[@]}"; do kill "$p" 2>/dev/null || true; done
    for p in "${servers[@]}"; do wait "$p" 2>/dev/null || true; done
}
trap cleanup EXIT

# The summary without the lines that tell how long the run took.
summary() { grep -v -E '^(Time|Wall|Machine time|Duration|Speed)' "$1" || true; }

# serve-ipp of one build on a free port; sets `port`. Runs in this shell, so
# the server is remembered and stopped.
serve() {
    local bin=$1 part=$2 log=$3
    "$bin/morvane-sim" serve-ipp --part "$part" --port 0 --homed >"$log" 2>&1 &
    servers+=($!)
    port=
    for _ in $(seq 100); do
        port=$(grep -o -E 'listening on [^ ]+:[0-9]+' "$log" | head -1 | sed 's/.*://' || true)
        [ -n "$port" ] && return
        sleep 0.1
    done
    echo "serve-ipp did not start: $(cat "$log")" >&2
    exit 1
}

run() { # run BIN OUT PROGRAM ARGS...
    local bin=$1 out=$2 program=$3
    shift 3
    mkdir -p "$out"
    (cd "$out" && "$bin/$program" scan --out . "$@" >summary.raw 2>stderr.raw) || true
    summary "$out/summary.raw" >"$out/summary.txt"
    # Earlier builds let the bus daemon's routine notes through to the console.
    grep -v -E '^dbus-daemon\[[0-9]+\]: .*(Activating service|Successfully activated|Failed to set fd limit)' \
        "$out/stderr.raw" >"$out/stderr.txt" || true
    rm -f "$out/summary.raw" "$out/stderr.raw"
}

for part in "${parts[@]}"; do
    for side in old new; do
        bin=${!side}
        run "$bin" "$work/$side/$part/sim" morvane-sim --part "$part" --agent inproc
        run "$bin" "$work/$side/$part/sim-process" morvane-sim --part "$part"
        run "$bin" "$work/$side/$part/sim-inch" morvane-sim --part "$part" --units inch --agent inproc
        serve "$bin" "$part" "$work/$side-$part-serve.log"
        run "$bin" "$work/$side/$part/sim-ipp" morvane-sim --part "$part" --agent inproc --machine "ipp://127.0.0.1:$port"
        serve "$bin" "$part" "$work/$side-$part-serve2.log"
        run "$bin" "$work/$side/$part/host-ipp" morvane-host --part "$part" --agent inproc --machine "ipp://127.0.0.1:$port"
        cleanup
        servers=()
    done
done

# Paths in the summary name the work folder of each side.
find "$work/old" -name summary.txt -exec sed -i "s#$work/old#WORK#g" {} +
find "$work/new" -name summary.txt -exec sed -i "s#$work/new#WORK#g" {} +
# The bus daemon's own log names its process ids: no output of the scan.
find "$work/old" "$work/new" -name bus.log -delete
if diff -r "$work/old" "$work/new"; then
    echo "compare-outputs: $(find "$work/old" -type f | wc -l) outputs of ${#parts[@]} parts are the same"
else
    echo "compare-outputs: outputs differ (see above; both sides are in $work)"
    exit 1
fi
