#!/usr/bin/env bash
# Builds the fuzz targets (clang's libFuzzer with AddressSanitizer and
# UndefinedBehaviorSanitizer) into build-fuzz/ and runs each for SECONDS
# (default 60), one after the other, or only the one named (two named runs
# may go at the same time).
#   tools/fuzz.sh [SECONDS] [string_table|reg_file|ipp_command|ipp_response]
# Each target works in build-fuzz/<target>/: its corpus grows in corpus/, its
# log is fuzz-0.log. Seeds come from fuzz/seeds and the language libraries in
# build/bin. Not part of the normal build.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
only=${2:-}
root=$PWD
out=$root/build-fuzz
cxx=${CXX_FUZZ:-clang++-14}
flags=(-std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
       -fPIC -I"$root" $(pkg-config --cflags Qt6Core))
libs=($(pkg-config --libs Qt6Core))

fuzz() { # target extra-args -- sources...
    local target=$1; shift
    local extra=()
    while [ "$1" != "--" ]; do extra+=("$1"); shift; done
    shift
    [ -n "$only" ] && [ "$only" != "$target" ] && return 0
    local dir=$out/$target
    mkdir -p "$dir/corpus" "$dir/seeds"
    echo "== building $dir/fuzz_$target"
    "$cxx" "${flags[@]}" "$@" -o "$dir/fuzz_$target" "${libs[@]}"
    seed_$target "$dir/seeds"
    echo "== fuzzing $target for $seconds s"
    (cd "$dir" && ./fuzz_$target -jobs=1 -workers=1 -max_total_time="$seconds" -max_len=16384 -rss_limit_mb=4096 \
        -print_final_stats=1 "${extra[@]}" corpus seeds) || true
    tail -n 25 "$dir/fuzz-0.log"
    if ls "$dir"/crash-* "$dir"/leak-* "$dir"/timeout-* >/dev/null 2>&1; then
        echo "== $target: findings in $dir" >&2
        return 1
    fi
}

seed_string_table() { # the shipped libraries, and one of them as PE32+
    cp -f build/bin/*.DLL "$1/" 2>/dev/null || true
    if command -v x86_64-w64-mingw32-windres >/dev/null; then
        x86_64-w64-mingw32-windres --preprocessor=cpp -c 65001 resources/ENU71000.rc -O coff -o "$1/enu64.o"
        x86_64-w64-mingw32-ld -shared -e 0 --dll -o "$1/ENU71000-64.DLL" "$1/enu64.o"
        rm -f "$1/enu64.o"
    fi
}
seed_reg_file() { cp -f fuzz/seeds/reg/* "$1/"; }
seed_ipp_command() { cp -f fuzz/seeds/ipp-command/* "$1/"; }
seed_ipp_response() { cp -f fuzz/seeds/ipp-response/* "$1/"; }

fuzz string_table -- fuzz/StringTableFuzz.cpp platform/StringTableReader.cpp
fuzz reg_file -dict="$root/fuzz/reg.dict" -- fuzz/RegFileFuzz.cpp platform/RegFile.cpp platform/RegistryTree.cpp
fuzz ipp_command -dict="$root/fuzz/ipp.dict" -- fuzz/IppCommandFuzz.cpp ipp/IppProtocol.cpp
fuzz ipp_response -dict="$root/fuzz/ipp.dict" -- fuzz/IppResponseFuzz.cpp ipp/IppProtocol.cpp
