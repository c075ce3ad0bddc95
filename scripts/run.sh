#!/bin/sh
# The main job: builds the library, the example program and the kymlor tool
# (build/, or KYMLOR_BUILD_DIR), runs the example (version, a fresh handle's
# error history, release), then a short demonstration of kymlor on the
# simulated camera: list, info, a snapshot in each image format, a 2-second
# recording, and a summary of the files written (out/, or KYMLOR_OUT_DIR).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KYMLOR_BUILD_DIR:-$root/build}
out=${KYMLOR_OUT_DIR:-$root/out}
"$root/scripts/setup-debian.sh"
cmake -S "$root" -B "$build" -G Ninja
ninja -C "$build" -j "${KYMLOR_JOBS:-2}" KymlorSdk_7700QZ_USB3 kymlor_hello kymlor
"$build/kymlor_hello"

# One simulated 7700QZ showing its test chart unless the caller chose
# cameras and scene; the demonstration keeps its settings file in the
# output folder, away from the user's own.
export KYMLOR_SIM="${KYMLOR_SIM:-31E0}"
export KYMLOR_SIM_SCENE="${KYMLOR_SIM_SCENE:-chart}"
export KYMLOR_REGISTRY="${KYMLOR_REGISTRY:-$out/kymlor-settings.reg}"
kymlor="$build/kymlor"
mkdir -p "$out"

step() {
    echo
    echo "\$ kymlor $*"
    "$kymlor" "$@"
}

step list
step info
for format in bmp raw png jpg tif; do
    step snap "$out/snapshot.$format" --mode 8
done
step snap "$out/snapshot-16bit.png" --mode 16
# A band of 256 lines and a 40 ms pause per preview frame keep the
# uncompressed AVI near 1.5 MB per frame and 25 frames per second.
step record "$out/recording.avi" --ms 2000 --window 2048x256+0+896 --wait-time 40

echo
echo "Written to $out (KYMLOR_SIM=$KYMLOR_SIM):"
for file in "$out"/snapshot.* "$out"/snapshot-16bit.png "$out"/recording.avi "$KYMLOR_REGISTRY"; do
    [ -f "$file" ] || continue
    printf '  %-28s %12s bytes\n' "$(basename "$file")" "$(wc -c < "$file" | tr -d ' ')"
done
echo "Snapshots are full 2048 x 2048 frames (.raw: the bare 8-bit image, 2048 bytes a row);"
echo "recording.avi is uncompressed 24-bit video of a 2048 x 256 band; kymlor-settings.reg"
echo "holds the camera settings the tool stored. Try: $kymlor --help"
echo "To see the camera live in a window (needs an X server): $kymlor view"
