#!/usr/bin/env bash
# Builds zeltran, creates a small demo BBS in demo/ (drive C: is demo/bbs) and
# runs zeltran on it, then shows what it wrote.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
scripts/deps.sh
scripts/build.sh build
rm -rf demo
build/zel_make_demo demo/bbs
cd demo/bbs/zeltran
export ZEL_DRIVE_C="$top/demo/bbs"
set +e
"$top/build/zeltran" 'C:\ZELTRAN\ZELTRAN.CFG' "$@"
code=$?
set -e
echo
echo "zeltran ended with exit code $code"
show() { echo; echo "== $1"; sed 's/\r$//' "$2" | iconv -f CP437 -t UTF-8 2>/dev/null || cat "$2"; }
show "Activity log (demo/bbs/zeltran/ZELTRAN.LOG)" ZELTRAN.LOG
show "DIR listing of UTILS (demo/bbs/pcb/utils.dir)" ../pcb/utils.dir
show "DIR listing of NASA (demo/bbs/pcb/nasa.dir)" ../pcb/nasa.dir
show "DOWNLOAD.TXT" ../pcb/download.txt
[ -f batch.log ] && show "What the batch file was given" batch.log
echo
echo "== The inbound directory now"
ls -1 ../fido/in
