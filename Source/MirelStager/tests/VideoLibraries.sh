#!/usr/bin/env bash
# The converter and the IFOML derivation load the prepacker's server for
# video alone (the index of the video the converter writes, the analysis of
# the streams) and with it no part of the still pictures' reading and
# drawing: no drawing layer, no TIFF library. Both are run on a short
# program stream, and what the dynamic loader maps is judged.
#
#   VideoLibraries.sh CONVERT IFOML REGSVR PREPACK_MODULE DVDML_TEMPLATE
#
# The converter's FFmpeg brings cairo and HarfBuzz of its own (its SVG
# decoder), so only our drawing layer and the TIFF library are looked for
# there; the derivation has no FFmpeg and may load neither.
set -euo pipefail
convert=$1 ifoml=$2 regsvr=$3 prepack=$4 template=$5

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/run" "$dir/streams" "$dir/project"
chmod 700 "$dir/run"
export DISCARO_REGISTRY_USER=$dir/user.sqlite DISCARO_REGISTRY_MACHINE=$dir/machine.sqlite
export XDG_RUNTIME_DIR=$dir/run LC_ALL=C DISCARO_IPC_SCOPE=video-libraries-$$
"$regsvr" --user "$prepack" >/dev/null

ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=720x480:rate=30000/1001:duration=3 \
    -f lavfi -i sine=frequency=440:sample_rate=48000:duration=3 -map 0:v -map 1:a \
    -c:v mpeg2video -bf 0 -b:v 5M -maxrate 8M -bufsize 1835k -pix_fmt yuv420p -aspect 4:3 -g 15 \
    -c:a ac3 -b:a 192k -ac 2 -f dvd "$dir/in.mpg"

# loaded NAME: the files the loader mapped for the run written to NAME.*.
loaded() {
    cat "$dir/$1".* | grep -oE 'file=[^ ]+ \[0\];  (needed|dynamically loaded)' | sed -E 's/^file=([^ ]+).*/\1/'
}

status=0
# judge WHAT NAME PATTERN
judge() {
    local files
    files=$(loaded "$2")
    # Else the server was never asked for, and nothing is proved.
    if ! grep -q '/MirelStager\.so$' <<<"$files"; then
        echo "FAIL: the $1 did not load the prepacker's server" >&2
        status=1
    fi
    if grep -E "$3" <<<"$files" >&2; then
        echo "FAIL: the $1 loads the above (the still pictures' libraries)" >&2
        status=1
    fi
}

LD_DEBUG=files LD_DEBUG_OUTPUT=$dir/convert "$convert" --video-in "$dir/in.mpg" 5 \
    --video "$dir/streams/title.m2v" 7 8000000 --audio "$dir/streams/title.ac3" 2 192000 >"$dir/convert.log" 2>&1 ||
    { cat "$dir/convert.log" >&2; exit 1; }
# The index the prepacker's server writes beside the video as it is copied.
[[ -s $dir/streams/titlem2v.ipf ]] || { echo "FAIL: the converter wrote no index of its video" >&2; status=1; }
judge converter convert 'libPlatformGdi|libtiff|MirelStagerStill'

sed "s|@MEDIA@|$dir/streams|g" "$template" >"$dir/dvdml.xml"
LD_DEBUG=files LD_DEBUG_OUTPUT=$dir/ifoml "$ifoml" "$dir/dvdml.xml" "$dir/project" >"$dir/ifoml.log" 2>&1 ||
    { cat "$dir/ifoml.log" >&2; exit 1; }
[[ -s $dir/project/ifoml.xml ]] || { echo "FAIL: the derivation made no IFOML" >&2; status=1; }
judge derivation ifoml 'libPlatformGdi|libcairo|libharfbuzz|libtiff|MirelStagerStill'
exit "$status"
