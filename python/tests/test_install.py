"""The package as users install it: a wheel built offline from python/
carries the camera library, tagged for its platform; installed into a fresh
virtual environment with the system's numpy, it drives a camera there with
no variable pointing at the library. And the build backend's choices of
library and tag, for Linux and Windows builds."""

import base64
import hashlib
import importlib.util
import json
import os
import subprocess
import sys
import tempfile
import unittest
import zipfile
from pathlib import Path
from unittest import mock

from tests import simulated_environment, use_simulated_camera

try:
    import build_backend
    import kymlor
except ImportError as error:  # numpy, a dependency of the package, is missing
    raise unittest.SkipTest(f"the package cannot be imported: {error}")

PACKAGE = Path(__file__).resolve().parents[1]


def setUpModule() -> None:
    use_simulated_camera()


def elf(machine: int) -> bytes:
    header = bytearray(64)
    header[:4], header[4], header[5] = b"\x7fELF", 2, 1
    header[18:20] = machine.to_bytes(2, "little")
    return bytes(header)


def pe(machine: int) -> bytes:
    header = bytearray(0x100)
    header[:2] = b"MZ"
    header[0x3C:0x40] = (0x80).to_bytes(4, "little")
    header[0x80:0x84] = b"PE\0\0"
    header[0x84:0x86] = machine.to_bytes(2, "little")
    return bytes(header)


class BackendTest(unittest.TestCase):
    def test_the_tag_is_the_platform_the_library_is_built_for(self) -> None:
        cases = [(elf(62), ("elf", "linux_x86_64")), (elf(183), ("elf", "linux_aarch64")),
                 (pe(0x8664), ("pe", "win_amd64")), (pe(0xAA64), ("pe", "win_arm64"))]
        for data, kind in cases:
            with self.subTest(kind=kind):
                self.assertEqual(build_backend.library_kind(data), kind)
        for data in (b"", b"#!/bin/sh\n", elf(0x7777), pe(0x1234), b"MZ" + bytes(0x100)):
            with self.subTest(data=data[:8]):
                with self.assertRaises(build_backend.LibraryError):
                    build_backend.library_kind(data)

    def test_the_library_comes_from_the_variable_the_build_folder_or_build(self) -> None:
        with tempfile.TemporaryDirectory() as folder:
            root = Path(folder)
            (root / "python").mkdir()
            for sub, name, data in (("build", "libKymlorSdk_7700QZ_USB3.so", elf(62)),
                                    ("build-windows/sdk", "KymlorSdk_7700QZ_USB3.dll", pe(0x8664))):
                (root / sub).mkdir(parents=True)
                (root / sub / name).write_bytes(data)
            (root / "empty").mkdir()
            # A build for another camera model: its library carries the model's name.
            (root / "models").mkdir()
            other = root / "models" / "libKymlorSdk_IMX273_USB3.so"
            other.write_bytes(elf(62))
            so = root / "build" / "libKymlorSdk_7700QZ_USB3.so"
            dll = root / "build-windows" / "sdk" / "KymlorSdk_7700QZ_USB3.dll"
            found = [({}, so), ({"KYMLOR_LIBRARY": str(dll)}, dll),
                     ({"KYMLOR_BUILD_DIR": str(dll.parent)}, dll),
                     ({"KYMLOR_LIBRARY": str(so), "KYMLOR_BUILD_DIR": str(dll.parent)}, so),
                     ({"KYMLOR_BUILD_DIR": str(other.parent)}, other)]
            refused = [{"KYMLOR_LIBRARY": str(root / "missing.so")}, {"KYMLOR_BUILD_DIR": str(root / "empty")}]
            with mock.patch.object(build_backend, "HERE", root / "python"):
                for environ, expected in found:
                    with self.subTest(environ=environ):
                        self.assertEqual(build_backend.library_source(environ), expected)
                for environ in refused:
                    with self.subTest(environ=environ):
                        with self.assertRaises(build_backend.LibraryError):
                            build_backend.library_source(environ)

    def test_the_library_keeps_its_models_name_in_the_package(self) -> None:
        cases = [("libKymlorSdk_7700QZ_USB3.so", "elf", "libKymlorSdk_7700QZ_USB3.so"),
                 ("libKymlorSdk_IMX273_USB3.so.2.15.5.33", "elf", "libKymlorSdk_IMX273_USB3.so"),
                 ("libKymlorSdk_IMX990_3270_USB3.so.2", "elf", "libKymlorSdk_IMX990_3270_USB3.so"),
                 ("KymlorSdk_ModelL_USB3.dll", "pe", "KymlorSdk_ModelL_USB3.dll"),
                 ("camera.so", "elf", "libKymlorSdk_7700QZ_USB3.so")]
        for name, kind, expected in cases:
            with self.subTest(name=name):
                self.assertEqual(build_backend.library_file(name, kind), expected)

    def test_a_windows_wheel_carries_the_dll(self) -> None:
        with tempfile.TemporaryDirectory() as folder:
            dll = Path(folder) / "KymlorSdk_7700QZ_USB3.dll"
            dll.write_bytes(pe(0x8664))
            with mock.patch.dict(os.environ, {"KYMLOR_LIBRARY": str(dll)}):
                name = build_backend.build_wheel(folder)
            self.assertTrue(name.endswith("-py3-none-win_amd64.whl"), name)
            with zipfile.ZipFile(Path(folder) / name) as wheel:
                self.assertEqual(wheel.read("kymlor/KymlorSdk_7700QZ_USB3.dll"), dll.read_bytes())
                self.assertIn("kymlor/camera.py", wheel.namelist())
                info = wheel.read(f"{build_backend.DIST_INFO}/WHEEL").decode()
                self.assertIn("Root-Is-Purelib: false", info)
                self.assertIn("Tag: py3-none-win_amd64", info)
                self.assertIn("Requires-Dist: numpy", wheel.read(f"{build_backend.DIST_INFO}/METADATA").decode())
                for line in wheel.read(f"{build_backend.DIST_INFO}/RECORD").decode().splitlines():
                    path, digest, size = line.split(",")
                    if digest:
                        data = wheel.read(path)
                        expected = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
                        self.assertEqual((digest, int(size)), (f"sha256={expected}", len(data)), path)


def _can_make_venv() -> bool:
    # Without pip of its own the environment uses the system's (python3-pip).
    return importlib.util.find_spec("venv") is not None and (
        importlib.util.find_spec("pip") is not None or importlib.util.find_spec("ensurepip") is not None)


SCRIPT = """
import json, kymlor
with kymlor.Camera() as camera:
    camera.window = (2048, 16, 0, 0)
    image = camera.snapshot()
    frames = [(f.number, f.skipped, f.image.shape, str(f.image.dtype)) for f in camera.frames(3)]
print(json.dumps({"package": kymlor.__file__, "library": kymlor.library()._name,
                  "snapshot": [image.shape, str(image.dtype)], "frames": frames}))
"""


@unittest.skipUnless(_can_make_venv(), "venv with pip is not installed (Debian: python3-venv, python3-pip)")
class InstallTest(unittest.TestCase):
    def test_the_wheel_installs_offline_and_drives_a_camera(self) -> None:
        with tempfile.TemporaryDirectory() as folder:
            env = Path(folder) / "env"
            make = [sys.executable, "-m", "venv", "--system-site-packages", str(env)]
            if importlib.util.find_spec("pip") is not None:
                make.insert(-1, "--without-pip")
            subprocess.run(make, check=True)
            python = env / ("Scripts/python.exe" if os.name == "nt" else "bin/python")
            wheels = Path(folder) / "wheels"
            # The wheel carries the library the other tests use.
            build = dict(os.environ, KYMLOR_LIBRARY=kymlor.library()._name)
            subprocess.run([str(python), "-m", "pip", "wheel", "--quiet", "--no-deps", "--no-index",
                            "--no-build-isolation", "--no-cache-dir", "-w", str(wheels), str(PACKAGE)],
                           check=True, cwd=folder, env=build)
            [wheel] = list(wheels.iterdir())
            self.assertNotIn("none-any", wheel.name)
            with zipfile.ZipFile(wheel) as archive:
                self.assertIn(f"kymlor/{kymlor._library.LIBRARY_FILE}", archive.namelist())
            subprocess.run([str(python), "-m", "pip", "install", "--quiet", "--no-index", "--no-cache-dir",
                            str(wheel)], check=True, cwd=folder)

            # Nothing points at the library or the checkout.
            run = {k: v for k, v in os.environ.items()
                   if k not in ("KYMLOR_LIBRARY", "KYMLOR_BUILD_DIR", "PYTHONPATH", "PYTHONHOME")}
            run.update(simulated_environment())
            run["KYMLOR_SHM_NAME"] += "-installed"
            shown = subprocess.run([str(python), "-c", SCRIPT], check=True, cwd=folder, env=run,
                                   capture_output=True, text=True).stdout
            result = json.loads(shown)
            installed = Path(result["package"]).resolve().parent
            self.assertTrue(str(installed).startswith(str(env.resolve()) + os.sep), result)
            self.assertEqual(Path(result["library"]).resolve(), installed / kymlor._library.LIBRARY_FILE)
            self.assertEqual(result["snapshot"], [[16, 2048], "uint8"])
            numbers = [number for number, _, _, _ in result["frames"]]
            self.assertEqual(numbers, sorted(set(numbers)))
            for (number, skipped, shape, dtype), previous in zip(result["frames"], [0] + numbers):
                self.assertEqual((skipped, shape, dtype), (number - previous - 1, [16, 2048], "uint8"))


if __name__ == "__main__":
    unittest.main()
