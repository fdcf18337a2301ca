# Sourced by the previewer's X tests (sh): the set-up both share. A folder
# of the test's own ($dir, removed at exit with the previewer $pid and the X
# server $xpid a test started), stores and a temporary folder in it, the
# preview control registered, and a preview disc of a minute of test
# pictures in $dir/preview (without a sound device the player runs ahead of
# the clock: it lasts some seconds).
# The test's arguments: dcaro-p discaro-regsvr Glimvue.so
previewer="$1" regsvr="$2" control="$3"
dir=$(mktemp -d)
pid= xpid=
cleanup() {
    [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null || true
    [ -n "$xpid" ] && { kill "$xpid" 2>/dev/null; wait "$xpid" 2>/dev/null; } || true
    rm -rf "$dir"
}
trap cleanup EXIT
export DISCARO_REGISTRY_USER="$dir/user.sqlite" DISCARO_REGISTRY_MACHINE="$dir/machine.sqlite"
export TMPDIR="$dir" DISCARO_UI_BACKEND=sdl DISCARO_SOUND_BACKEND=recorder
"$regsvr" "$control" >/dev/null
ffmpeg -v error -y -f lavfi -i testsrc=size=720x480:rate=30000/1001:duration=60 -f lavfi \
    -i sine=frequency=440:duration=60:sample_rate=48000 -target ntsc-dvd -b:v 1500k -aspect 4:3 "$dir/t.mpg" \
    </dev/null 2>/dev/null
cat >"$dir/disc.xml" <<XML
<dvdauthor dest="$dir/preview"><vmgm/><titleset><titles><pgc>
<vob file="$dir/t.mpg"/></pgc></titles></titleset></dvdauthor>
XML
VIDEO_FORMAT=NTSC dvdauthor -x "$dir/disc.xml" >/dev/null 2>&1
