#!/bin/sh
# The main job: builds the library, the example program and the kymlor tool
# (build/, or KYMLOR_BUILD_DIR), runs the example (version, a fresh handle's
# error history, release), then a short demonstration of kymlor on the
# simulated camera: list, info, a snapshot in each image format, a 16-bit
# PNG, three triggered frames, a 2-second recording, and a summary of the
# files written (out/, or KYMLOR_OUT_DIR). Every program it runs keeps its
# settings in the output folder, never in the user's own files.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KYMLOR_BUILD_DIR:-$root/build}
out=${KYMLOR_OUT_DIR:-$root/out}
"$root/scripts/setup-debian.sh"
cmake -S "$root" -B "$build" -G Ninja
ninja -C "$build" -j "${KYMLOR_JOBS:-2}" KymlorSdk_7700QZ_USB3 kymlor_hello kymlor

# One simulated 7700QZ showing its test chart unless the caller chose
# cameras and scene. The library's settings file and kymlor's own are in the
# output folder, away from the user's: set before the first program runs,
# since releasing a handle stores the camera's settings.
mkdir -p "$out"
out=$(cd "$out" && pwd)
export KYMLOR_SIM="${KYMLOR_SIM:-31E0}"
export KYMLOR_SIM_SCENE="${KYMLOR_SIM_SCENE:-chart}"
export KYMLOR_REGISTRY="${KYMLOR_REGISTRY:-$out/kymlor-settings.reg}"
export KYMLOR_TOOL_SETTINGS="${KYMLOR_TOOL_SETTINGS:-$out/kymlor-tool.ini}"
kymlor="$build/kymlor"

"$build/kymlor_hello"

step() {
    echo
    echo "\$ kymlor $*"
    "$kymlor" "$@"
}

step list
step info
# 8-bit pictures unless asked otherwise.
for format in bmp raw png jpg tif; do
    step snap "$out/snapshot.$format"
done
# The camera's 12-bit samples spread over the whole 16-bit range.
step snap "$out/snapshot-16bit.png" --mode 16 --scale16
# Three frames on the trigger input, each fired by kymlor itself.
step trigger --fire --count 3 --save "$out/triggered.png"
# A band of 256 lines and a 40 ms pause per preview frame keep the
# uncompressed AVI near 1.5 MB per frame and 25 frames per second.
step record "$out/recording.avi" --ms 2000 --window 2048x256+0+896 --wait-time 40

echo
echo "Written to $out (KYMLOR_SIM=$KYMLOR_SIM):"
for file in "$out"/snapshot.* "$out"/snapshot-16bit.png "$out"/triggered_*.png "$out"/recording.avi "$KYMLOR_REGISTRY"; do
    [ -f "$file" ] || continue
    printf '  %-28s %12s bytes\n' "$(basename "$file")" "$(wc -c < "$file" | tr -d ' ')"
done
echo "Snapshots are full 2048 x 2048 frames (.raw: the bare 8-bit image, 2048 bytes a row);"
echo "snapshot-16bit.png holds the 12-bit samples scaled to 16 bits; triggered_*.png are the"
echo "three triggered frames; recording.avi is uncompressed 24-bit video of a 2048 x 256 band;"
echo "kymlor-settings.reg holds the camera settings the library stored. Try: $kymlor --help"
echo "To see the camera live in a window (needs an X server): $kymlor view"
