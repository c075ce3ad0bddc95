"""`pip install ./python` into a fresh virtual environment, with no package
index: the package builds with the standard library alone."""

import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

PACKAGE = Path(__file__).resolve().parents[1]


def _can_make_venv() -> bool:
    try:
        import ensurepip  # noqa: F401
        import venv  # noqa: F401
    except ImportError:
        return False
    return True


@unittest.skipUnless(_can_make_venv(), "venv or ensurepip is not installed (Debian: python3-venv)")
class InstallTest(unittest.TestCase):
    def test_pip_installs_the_package_offline(self) -> None:
        with tempfile.TemporaryDirectory() as folder:
            env = Path(folder) / "env"
            subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(env)], check=True)
            python = env / "bin" / "python"
            subprocess.run([str(python), "-m", "pip", "install", "--quiet", "--no-index", "--no-cache-dir",
                            str(PACKAGE)], check=True, cwd=folder)
            shown = subprocess.run([str(python), "-c", "import kymlor, sys; print(kymlor.__file__)"],
                                   check=True, cwd=folder, capture_output=True, text=True).stdout
            self.assertTrue(shown.startswith(str(env)), shown)


if __name__ == "__main__":
    unittest.main()
