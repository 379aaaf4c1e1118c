#!/bin/sh
# Installs what the build and the tests need, from Debian, when missing.
# Does nothing for packages already present; needs root to install.
set -e
need=""
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
# mandoc lints the manual pages, dpkg-dev (dpkg-shlibdeps) and file serve the
# Debian package, icecast2 and curl the streaming test, chromium the listening
# page's browser test.
for pkg in cmake g++ make pkg-config libgtest-dev libbenchmark-dev lame sox ffmpeg mpg123 libmpg123-dev mp3val clang libclang-rt-14-dev time \
           mandoc man-db groff-base dpkg-dev file icecast2 curl chromium python3 python3-numpy; do
    have_pkg "$pkg" || need="$need $pkg"
done
[ -z "$need" ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
    echo "install-deps: missing packages:$need (run as root to install them)" >&2
    exit 0
fi
echo "install-deps: installing$need" >&2
export DEBIAN_FRONTEND=noninteractive
apt-get install -y --no-install-recommends $need >/dev/null || { apt-get update >/dev/null && apt-get install -y --no-install-recommends $need >/dev/null; }
