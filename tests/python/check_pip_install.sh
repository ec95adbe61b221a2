#!/bin/sh
# The package as a user installs it: pip into a virtual environment that
# sees Debian's packages, offline (no index, no build isolation), with the
# libraries of BUILD_DIR bundled; then a conversion from outside the
# checkout must give mmconv's bytes.
#
#   check_pip_install.sh PYTHON SOURCE_DIR BUILD_DIR MMCONV
set -eu
python=$1 source=$2 build=$3 mmconv=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# pip builds in the tree it is given: a copy keeps the checkout clean.
cp -r "$source/python" "$work/python"
rm -rf "$work/python/build" "$work/python"/*.egg-info
"$python" -m venv --system-site-packages "$work/venv"
VW_BUILD_DIR=$build "$work/venv/bin/python" -m pip install -q --no-index --no-build-isolation "$work/python"
cd "$work"
env -u VW_CONVERT_LIBRARY -u PYTHONPATH "$work/venv/bin/python" -c '
import sys, voduv_oduz
assert "/venv/" in voduv_oduz.__file__, voduv_oduz.__file__
sys.stdout.buffer.write(voduv_oduz.convert(sys.argv[1], to="odt"))
' "$source/samples/letter.mm" >"$work/by-package.odt"
"$mmconv" -t odt -o "$work/by-mmconv.odt" "$source/samples/letter.mm"
cmp "$work/by-package.odt" "$work/by-mmconv.odt"
echo OK
