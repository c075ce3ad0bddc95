#!/bin/sh
# Installs the Debian packages the build needs, those that are missing only.
# Extra package names given as arguments are installed too (a test lane's own
# tools). Uses sudo when not run as root.
set -eu

packages="cmake ninja-build ccache g++ libgtest-dev libbenchmark-dev libpng-dev libjpeg-dev libtiff-dev zlib1g-dev libx11-dev python3 $*"
missing=""
for p in $packages; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
    as_root=""
else
    as_root="sudo"
fi
echo "installing:$missing"
$as_root apt-get update
# shellcheck disable=SC2086
DEBIAN_FRONTEND=noninteractive $as_root apt-get install -y --no-install-recommends $missing
