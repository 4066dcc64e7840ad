#!/usr/bin/env bash
# Builds the fuzz targets (clang's libFuzzer with AddressSanitizer and
# UndefinedBehaviorSanitizer) into build-fuzz/ and runs each for SECONDS
# (default 60), one after the other, or only those named (two runs may go at
# the same time; they share nothing but the sources).
#   tools/fuzz.sh [SECONDS] [TARGET...]
# Targets: string_table reg_file reg_entry command_line host_command part_file
# command_log numeric_entry link_message ipp_command ipp_response. Each works in build-fuzz/<target>/: its corpus grows in
# corpus/, its log is fuzz-0.log. Seeds come from fuzz/seeds/<target>/ (and
# the language libraries in build/bin; link_message's are made by sd-bus). Runs at the lowest priority. Not part
# of the normal build.
#   tools/fuzz.sh --memory TARGET INPUT
# builds TARGET and runs INPUT 2 and then 4 times over in one process each:
# fails when the sanitizer's store of allocation stacks grows with the number
# of runs, since a long fuzz run would then end at the memory limit.
set -euo pipefail
cd "$(dirname "$0")/.."
memory_input=
if [ "${1:-}" = --memory ]; then
    [ $# -eq 3 ] || { echo "usage: $0 --memory TARGET INPUT" >&2; exit 2; }
    memory_input=$(realpath "$3")
    set -- 0 "$2"
fi
seconds=${1:-60}
shift || true
only=("$@")
root=$PWD
out=$root/build-fuzz
cxx=${CXX_FUZZ:-clang++-14}
flags=(-std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
       -fPIC -I"$root" $(pkg-config --cflags Qt6Core))
libs=($(pkg-config --libs Qt6Core))
failed=0
# Targets that write files (the registry store) write them in memory when they can.
tmp=${TMPDIR:-/tmp}
[ -d /dev/shm ] && [ -w /dev/shm ] && tmp=/dev/shm

# Allocation stacks of two frames (the allocator and its caller): Qt is built
# without frame pointers, so the sanitizer's fast unwinder reads the frames
# above a Qt caller from whatever its registers hold. Those stacks differ on
# every run of the same input, and the sanitizer keeps every stack it has seen
# for good: with the default 30 frames reg_entry grew by about 20 MB per run
# of one deep input. A finding's full allocation stacks: run its input again
# with ASAN_OPTIONS=fast_unwind_on_malloc=0 (exact, over ten times slower).
asan=malloc_context_size=2

# Runs a command in a target's folder as fuzzing does. What Qt's libraries
# keep until the process ends is no finding (see lsan.supp).
run() { # dir asan-options command...
    local dir=$1 options=$2; shift 2
    (cd "$dir" && QT_QPA_PLATFORM=offscreen TMPDIR="$tmp" ASAN_OPTIONS="$options" \
        LSAN_OPTIONS=suppressions="$root/tools/lsan.supp" nice -n 19 "$@")
}

# The number of allocation stacks the sanitizer holds after the target ran
# memory_input that many times.
stacks_after() { # dir target runs
    local inputs=() i
    for ((i = 0; i < $3; ++i)); do inputs+=("$memory_input"); done
    run "$1" "$asan:print_stats=1:atexit=1" "./fuzz_$2" "${inputs[@]}" 2>&1 |
        sed -n 's/.*StackDepot: \([0-9]*\) ids.*/\1/p'
}

check_memory() { # dir target
    local two four
    two=$(stacks_after "$1" "$2" 2) || true
    four=$(stacks_after "$1" "$2" 4) || true
    echo "== $2: $two allocation stacks after 2 runs of the input, $four after 4"
    if [ -z "$two" ] || [ -z "$four" ] || [ $((four * 100)) -gt $((two * 105)) ]; then
        echo "== $2: the stacks grow with the runs" >&2
        failed=1
    fi
}

wanted() {
    [ ${#only[@]} -eq 0 ] && return 0
    local t
    for t in "${only[@]}"; do [ "$t" = "$1" ] && return 0; done
    return 1
}

fuzz() { # target max-len extra-args -- sources... [-- libs...]
    local target=$1 maxlen=$2; shift 2
    local extra=() sources=() more=()
    while [ "$1" != "--" ]; do extra+=("$1"); shift; done
    shift
    while [ $# -gt 0 ] && [ "$1" != "--" ]; do sources+=("$1"); shift; done
    [ $# -gt 0 ] && { shift; more=("$@"); }
    wanted "$target" || return 0
    local dir=$out/$target
    mkdir -p "$dir/corpus" "$dir/seeds"
    if declare -F "prepare_$target" >/dev/null; then "prepare_$target" "$dir"; fi
    echo "== building $dir/fuzz_$target"
    nice -n 19 "$cxx" "${flags[@]}" "${sources[@]}" -o "$dir/fuzz_$target" "${more[@]}" "${libs[@]}"
    if [ -d "fuzz/seeds/$target" ]; then cp -f "fuzz/seeds/$target"/* "$dir/seeds/"; fi
    if declare -F "seed_$target" >/dev/null; then "seed_$target" "$dir/seeds"; fi
    if [ -n "$memory_input" ]; then
        check_memory "$dir" "$target"
        return 0
    fi
    echo "== fuzzing $target for $seconds s"
    run "$dir" "$asan" ./fuzz_$target -jobs=1 -workers=1 \
        -max_total_time="$seconds" -max_len="$maxlen" -rss_limit_mb=2048 -timeout=10 \
        -print_final_stats=1 "${extra[@]}" corpus seeds || true
    tail -n 25 "$dir/fuzz-0.log"
    if ls "$dir"/crash-* "$dir"/leak-* "$dir"/timeout-* "$dir"/oom-* >/dev/null 2>&1; then
        echo "== $target: findings in $dir" >&2
        failed=1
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

platform=(platform/RegFile.cpp platform/RegistryTree.cpp platform/CodePage.cpp platform/FileRegistryStore.cpp
          platform/RegistryStore.cpp platform/RegistryApi.cpp)
support=(support/RegEntry.cpp support/modStringRes.cpp support/modMessageBox.cpp
         support/LanguageCode.cpp support/ReplaceText.cpp platform/ResourceLibraries.cpp
         platform/StringTableReader.cpp platform/ExecutableDirectory.cpp platform/Locale.cpp
         platform/NativePath.cpp platform/RegularFile.cpp)
parts=(sim/PartFile.cpp sim/MeshPart.cpp sim/Part.cpp sim/PlanePart.cpp sim/SpherePart.cpp
       sim/CylinderPart.cpp sim/WavePart.cpp platform/RegularFile.cpp)

# A language library may be large: inputs up to 4 MiB find the costly ones.
fuzz string_table 4194304 -- fuzz/StringTableFuzz.cpp platform/StringTableReader.cpp
fuzz reg_file 262144 -dict="$root/fuzz/reg.dict" -- fuzz/RegFileFuzz.cpp platform/RegFile.cpp platform/RegistryTree.cpp platform/CodePage.cpp platform/Locale.cpp
fuzz reg_entry 65536 -- fuzz/RegEntryFuzz.cpp "${platform[@]}" "${support[@]}"
fuzz command_line 4096 -- fuzz/CommandParserFuzz.cpp support/CommandParser.cpp
fuzz host_command 1024 -- fuzz/HostCommandFuzz.cpp host/HostCommand.cpp
fuzz part_file 65536 -- fuzz/PartFileFuzz.cpp "${parts[@]}"
fuzz command_log 65536 -- fuzz/CommandLogFuzz.cpp host/CommandLog.cpp platform/RegularFile.cpp
fuzz numeric_entry 1024 -- fuzz/NumericEntryFuzz.cpp ui/FormSetup.cpp ui/PatternEntryCheck.cpp platform/Locale.cpp \
    -- $(pkg-config --cflags --libs Qt6Widgets)
# The link's target: the introspection files as InterfaceInfo.cpp includes
# them (bus/CMakeLists.txt writes the same), moc's code for the classes with
# Q_OBJECT, and seeds made by sd-bus itself.
moc=${MOC:-$(pkg-config --variable=libexecdir Qt6Core)/moc}
prepare_link_message() { # dir
    mkdir -p "$1/gen"
    local xml
    for xml in bus/*.xml; do printf 'R"xml(%s)xml",\n' "$(cat "$xml")"; done >"$1/gen/InterfaceXml.inc"
    "$moc" bus/LinkBus.h -o "$1/gen/moc_LinkBus.cpp"
    "$moc" fuzz/LinkMessageFuzz.cpp -o "$1/gen/LinkMessageFuzz.moc"
}
seed_link_message() { # dir
    local dir
    dir=$(dirname "$1")
    nice -n 19 "$cxx" -std=c++20 -O1 fuzz/LinkMessageSeeds.cpp -o "$dir/link-message-seeds" \
        $(pkg-config --cflags --libs libsystemd)
    "$dir/link-message-seeds" "$1"
}
link=(bus/LinkBus.cpp bus/LinkWire.cpp bus/InterfaceInfo.cpp bus/Wire.cpp platform/EventWait.cpp)
fuzz link_message 32768 -- fuzz/LinkMessageFuzz.cpp "${link[@]}" "$out/link_message/gen/moc_LinkBus.cpp" \
    -- -I"$out/link_message/gen" $(pkg-config --cflags --libs Qt6DBus libsystemd)
seed_ipp_command() { cp -f fuzz/seeds/ipp-command/* "$1/"; }
seed_ipp_response() { cp -f fuzz/seeds/ipp-response/* "$1/"; }
fuzz ipp_command 65536 -dict="$root/fuzz/ipp.dict" -- fuzz/IppCommandFuzz.cpp ipp/IppProtocol.cpp
fuzz ipp_response 65536 -dict="$root/fuzz/ipp.dict" -- fuzz/IppResponseFuzz.cpp ipp/IppProtocol.cpp
exit $failed
