#!/usr/bin/env python3
"""Takes one snapshot with the Kymlor SDK and saves it.

    python3 snap.py picture.png --mode 24 --exposure-us 10000

Prints the cameras, the camera used, the image shape and the mean level of
the pixels (read from the snapshot's bytearray), then writes the file.
Runs on the simulated camera where no camera driver is present.
"""

import argparse
import sys
from pathlib import Path

try:
    import kymlor
except ImportError:  # not installed: the package of this repository
    sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "python"))
    import kymlor


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("file", help="image file: .bmp, .raw, .png, .jpg or .tif")
    parser.add_argument("--device", type=int, help="camera number (default: the first camera)")
    parser.add_argument("--mode", type=int, choices=[8, 16, 24, 32, 48, 64], help="bits per pixel")
    parser.add_argument("--rows", type=int, help="capture only this many rows (from the top)")
    parser.add_argument("--exposure-us", type=int, help="exposure time in microseconds")
    parser.add_argument("--gain", type=int, help="analog gain")
    args = parser.parse_args()

    print(f"Kymlor SDK {kymlor.version()}")
    cameras = kymlor.Camera.devices()
    for number, name in cameras:
        print(f"  camera {number}: {name}")
    if not cameras:
        print("no camera found", file=sys.stderr)
        return 3

    try:
        with kymlor.Camera(args.device) as camera:
            print(f"using camera {camera.device}, serial number {camera.serial_number or '(blank)'}")
            if args.mode:
                camera.color_mode = args.mode
            if args.rows:
                full_width = camera.window[0]
                camera.window = (full_width, args.rows, 0, 0)
            if args.exposure_us is not None:
                camera.exposure_us = args.exposure_us
            if args.gain is not None:
                camera.gain = args.gain
            pixels = camera.snapshot_bytes()
            mean = sum(pixels) / len(pixels)
            print(f"image {camera.width} x {camera.height}, {camera.color_mode} bits, "
                  f"{len(pixels)} bytes, mean byte value {mean:.1f}")
            camera.save(args.file)
            print(f"wrote {args.file}")
    except (kymlor.KymlorError, OSError, ValueError) as error:
        print(f"snap.py: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
