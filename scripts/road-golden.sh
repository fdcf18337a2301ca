#!/usr/bin/env bash
# The road's golden check: builds small discs along both roads and keeps
# (record) or compares with cmp (check) every byte they make, so that a
# change meant to make the road faster shows it changed no output byte.
#
#   scripts/road-golden.sh record|check BUILD_DIR DIR
#
# The roads, each a three-chapter title with the first second as menu:
#   ps-ntsc-ac3   NTSC program stream, AC-3 sound -> discaro-convert -> build
#   ps-pal-mp2    PAL program stream, MPEG audio  -> discaro-convert -> build
#   es-ntsc-ac3   NTSC MPEG-2 video + AC-3 elementary streams -> build
#   es-pal-ac3    PAL elementary streams (the sound of the PAL program
#                 stream's road, as AC-3 is what the disc takes) -> build
# The inputs are made once by ffmpeg into DIR/in and kept there, so that a
# later ffmpeg cannot move the baseline; every run works in DIR/work (the
# IFOML names its streams by path, so the path stays the same); record
# copies the outputs to DIR/golden with their md5 sums, check compares.
# The settings store, runtime folder and stop channel are the script's own.
set -euo pipefail

mode=${1:-}
build=$(realpath "${2:-}")
dir=${3:-}
if [[ ($mode != record && $mode != check) || -z $dir || ! -x $build/bin/discaro-build ]]; then
    echo "usage: $0 record|check BUILD_DIR DIR" >&2
    exit 2
fi
mkdir -p "$dir"
dir=$(realpath "$dir")
template=$(dirname "$(realpath "$0")")/../Source/Assemblo/tests/data/movie-three-chapters.xml

# ---------------------------------------------------------------- inputs
in=$dir/in
if [[ ! -f $in/complete ]]; then
    rm -rf "$in"
    mkdir -p "$in"
    ff="ffmpeg -v error -nostdin -y"
    # 3 s each; GOPs of 15 (NTSC) and 5 (PAL) pictures, so that every
    # second, and so every cell, starts one.
    ntsc="-f lavfi -i testsrc=size=720x480:rate=30000/1001:duration=3"
    pal="-f lavfi -i testsrc2=size=720x576:rate=25:duration=3"
    video="-c:v mpeg2video -bf 0 -b:v 5M -maxrate 8M -bufsize 1835k -pix_fmt yuv420p -aspect 4:3"
    $ff $ntsc -f lavfi -i sine=frequency=440:sample_rate=48000:duration=3 -map 0:v -map 1:a $video -g 15 \
        -c:a ac3 -b:a 192k -ac 2 -f dvd "$in/ntsc-ac3.mpg"
    $ff $pal -f lavfi -i sine=frequency=550:sample_rate=48000:duration=3 -map 0:v -map 1:a $video -g 5 \
        -c:a mp2 -b:a 224k -ac 2 -f dvd "$in/pal-mp2.mpg"
    $ff $ntsc $video -g 15 -f mpeg2video "$in/ntsc.m2v"
    $ff -f lavfi -i sine=frequency=660:sample_rate=48000:duration=3 -ac 2 -c:a ac3 -b:a 192k "$in/ntsc.ac3"
    $ff $pal $video -g 5 -f mpeg2video "$in/pal.m2v"
    $ff -f lavfi -i sine=frequency=770:sample_rate=48000:duration=3 -ac 2 -c:a ac3 -b:a 192k "$in/pal.ac3"
    touch "$in/complete"
fi

# ---------------------------------------------------------------- servers
env=$dir/env
rm -rf "$env"
mkdir -p "$env/run"
chmod 700 "$env/run"
export DISCARO_REGISTRY_USER=$env/user.sqlite DISCARO_REGISTRY_MACHINE=$env/machine.sqlite
export XDG_RUNTIME_DIR=$env/run LC_ALL=C DISCARO_IPC_SCOPE=road-golden-$$
for module in Velmora Vobsmith BuildStepsServer Orbisant DvdmlVerifier MirelStager; do
    "$build/bin/discaro-regsvr" --user "$build/lib/$module.so" >/dev/null
done
"$build/bin/assemblo" -RegServer

# ---------------------------------------------------------------- roads
work=$dir/work
rm -rf "$work"

# road NAME STREAMS PAL: derives and builds the disc of NAME over the
# elementary streams STREAMS/title.m2v and title.ac3.
road() {
    local name=$1 streams=$2 pal=$3 project=$work/$1/project
    mkdir -p "$project"
    local swaps=(-e "s|@MEDIA@|$streams|g")
    [[ $pal == 1 ]] && swaps+=(-e 's|System="525"|System="625"|g' -e 's|720x480|720x576|g')
    sed "${swaps[@]}" "$template" >"$work/$name/dvdml.xml"
    "$build/bin/discaro-ifoml" "$work/$name/dvdml.xml" "$project" >"$work/$name/ifoml.log" 2>&1 ||
        { echo "$name: the IFOML derivation failed" >&2; cat "$work/$name/ifoml.log" >&2; return 1; }
    "$build/bin/discaro-build" "$project" >"$work/$name/build.log" 2>&1 || true
    grep -q 'result 00000000' "$work/$name/build.log" ||
        { echo "$name: the build failed" >&2; tail -20 "$work/$name/build.log" >&2; return 1; }
}

# convert NAME STREAM: splits the program stream into NAME's streams.
convert() {
    local streams=$work/$1/streams
    mkdir -p "$streams"
    "$build/bin/discaro-convert" --video-in "$2" 5 --video "$streams/title.m2v" 7 8000000 \
        --audio "$streams/title.ac3" 2 192000 2>"$work/$1/convert.log" ||
        { echo "$1: the conversion failed" >&2; cat "$work/$1/convert.log" >&2; return 1; }
}

convert ps-ntsc-ac3 "$in/ntsc-ac3.mpg"
road ps-ntsc-ac3 "$work/ps-ntsc-ac3/streams" 0
convert ps-pal-mp2 "$in/pal-mp2.mpg"
road ps-pal-mp2 "$work/ps-pal-mp2/streams" 1
for es in ntsc pal; do
    mkdir -p "$work/es-$es-ac3/streams"
    cp "$in/$es.m2v" "$work/es-$es-ac3/streams/title.m2v"
    cp "$in/$es.ac3" "$work/es-$es-ac3/streams/title.ac3"
done
road es-ntsc-ac3 "$work/es-ntsc-ac3/streams" 0
road es-pal-ac3 "$work/es-pal-ac3/streams" 1

# Every file the roads made, less their logs.
outputs() {
    (cd "$work" && find . -type f ! -name '*.log' | LC_ALL=C sort)
}

if [[ $mode == record ]]; then
    rm -rf "$dir/golden"
    mkdir -p "$dir/golden"
    outputs | while read -r f; do
        mkdir -p "$dir/golden/$(dirname "$f")"
        cp "$work/$f" "$dir/golden/$f"
    done
    (cd "$dir/golden" && find . -type f ! -name golden.md5 | LC_ALL=C sort | xargs md5sum >golden.md5)
    echo "recorded $(wc -l <"$dir/golden/golden.md5") files in $dir/golden (md5 sums in golden.md5)"
    exit 0
fi

differ=0
(cd "$dir/golden" && find . -type f ! -name golden.md5 | LC_ALL=C sort) >"$dir/expected.list"
outputs >"$dir/made.list"
if ! diff -u "$dir/expected.list" "$dir/made.list"; then
    echo "the roads made other files than the golden run" >&2
    differ=1
fi
while read -r f; do
    [[ -f $work/$f ]] || continue
    cmp "$dir/golden/$f" "$work/$f" || differ=1
done <"$dir/expected.list"
if ((differ)); then
    echo "golden check: outputs differ" >&2
    exit 1
fi
echo "golden check: all $(wc -l <"$dir/expected.list") files byte-identical"
