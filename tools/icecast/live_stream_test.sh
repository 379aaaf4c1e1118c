#!/bin/bash
# A .zlx stream through a real Icecast server, played live in full band.
#
#   tools/icecast/live_stream_test.sh [BUILD_DIR]      (default: build)
#
# Starts icecast2 on a free port of 127.0.0.1 with a configuration written
# into a scratch directory (no burst on connect, so a listener really joins
# in the middle), streams a .zlx that zeltolame makes from the bundled
# example with `ffmpeg -re ... -c copy` as the source client, and runs two
# listeners the way a user would, `curl URL | zeltodec - - | player`:
#   A joins 5 s in and hangs up 6 s later (curl stops mid-frame);
#   B joins 9 s in and stays until the stream ends (the server closes);
#   C, an ordinary MP3 player (mpg123), joins 7 s in for 4 s.
# stream_check.py then checks each listener: the frames arrived unchanged,
# the low band is the whole file's decode sample for sample from the join's
# first frames on, the high band is there from the first configuration
# packet received, and the output kept up with the stream. It prints when
# each listener joined, how many blocks came before the first configuration
# packet and how far behind the stream the output ran.
#
# Everything it starts, it stops on exit. Takes about 21 s. Exits 0 when all
# checks pass, 1 when one fails, 77 when it cannot run here (a tool missing,
# or a zeltodec that cannot read standard input).
set -u
set -m # each background job in a process group of its own, stopped as one

cd "$(dirname "$0")/../.." || exit 1
root=$PWD
build=${1:-build}
case $build in /*) ;; *) build=$root/$build ;; esac
zeltolame=$build/wrapper/zeltolame
zeltodec=$build/zlx_decoder/zeltodec
check_py=$root/tools/icecast/stream_check.py
python=/usr/bin/python3 # Debian's, which has numpy

SOURCE_SECONDS=17          # length of the stream
JOIN_A=5 STAY_A=6          # listener A: joins, and hangs up this much later
JOIN_B=9                   # listener B: joins, and stays to the end
JOIN_C=7 STAY_C=4          # listener C, an ordinary MP3 player

say() { echo "live_stream_test: $*"; }
skip() { say "SKIPPED: $*"; exit 77; }
fail() { say "FAILED: $*"; status=1; exit 1; }

for tool in icecast2 ffmpeg curl sox mpg123; do
    command -v "$tool" >/dev/null || skip "$tool is not installed (tools/install-deps.sh installs it)"
done
"$python" -c "import numpy" 2>/dev/null || skip "$python has no numpy (Debian package python3-numpy)"
as_server=()
if [ "$(id -u)" -eq 0 ]; then
    # icecast2 refuses to run as root: the server runs as nobody.
    command -v setpriv >/dev/null || skip "running as root and setpriv is missing"
    as_server=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
if [ ! -x "$zeltolame" ] || [ ! -x "$zeltodec" ]; then
    say "FAILED: no zeltolame or zeltodec in $build"
    exit 1
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/zelto-icecast.XXXXXX") || exit 1
status=1
jobs_started=()
cleanup() {
    local pid left
    for pid in "${jobs_started[@]}"; do
        kill -- "-$pid" 2>/dev/null
    done
    # A server still shutting down after 2 s is stopped outright.
    for _ in $(seq 20); do
        left=0
        for pid in "${jobs_started[@]}"; do
            kill -0 "$pid" 2>/dev/null && left=1
        done
        [ "$left" -eq 0 ] && break
        sleep 0.1
    done
    for pid in "${jobs_started[@]}"; do
        kill -0 "$pid" 2>/dev/null && kill -KILL -- "-$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    if [ "$status" -eq 0 ] || [ "$status" -eq 77 ]; then
        rm -rf "$scratch"
    else
        say "scratch files kept in $scratch"
    fi
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP
started() { jobs_started+=("$1"); }
now_ms() { echo $(($(date +%s%N) / 1000000)); }

# --- the stream: 17 s of music made of the example, played four ways so
# that no stretch of it repeats.
cd "$scratch" || exit 1
example=$root/examples/example.wav
if ! { sox -R "$example" reverse.wav reverse &&
    sox -R "$example" lower.wav pitch -500 &&
    sox -R "$example" slower.wav tempo 0.8 &&
    sox -R "$example" reverse.wav lower.wav slower.wav music.wav trim 0 "$SOURCE_SECONDS"; }; then
    fail "sox could not make the music"
fi
"$zeltolame" --abr 64 music.wav made.zlx >zeltolame.log 2>&1 || fail "zeltolame failed (see $scratch/zeltolame.log)"
# What goes on the air: the file's frames without its header frame, as a
# source client that copies frames sends them (ffmpeg reads that frame as the
# file's header, not as audio), so the whole-file reference below has no
# header's trimming either and plays to the end as a joined listener does.
ffmpeg -nostdin -hide_banner -loglevel error -i made.zlx -c copy -write_xing 0 -id3v2_version 0 \
    -f mp3 stream.zlx || fail "ffmpeg could not copy the frames of made.zlx"
"$zeltodec" stream.zlx whole.wav 2>whole.err || fail "zeltodec failed on the whole file"

if ! "$zeltodec" - - <stream.zlx >probe.wav 2>probe.err || [ "$(head -c 4 probe.wav)" != RIFF ]; then
    status=77
    skip "this zeltodec does not read standard input (\`zeltodec - -\`)"
fi

# --- the server, on 127.0.0.1 only.
password=$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')
mkdir log
if [ ${#as_server[@]} -gt 0 ]; then
    chmod 711 "$scratch"
    chown nobody:nogroup log
fi
write_config() {
    cat >icecast.xml <<EOF
<icecast>
  <location>loopback</location>
  <admin>nobody@localhost</admin>
  <hostname>127.0.0.1</hostname>
  <limits>
    <clients>8</clients>
    <sources>1</sources>
    <queue-size>524288</queue-size>
    <client-timeout>10</client-timeout>
    <header-timeout>5</header-timeout>
    <source-timeout>5</source-timeout>
    <burst-on-connect>0</burst-on-connect>
    <burst-size>0</burst-size>
  </limits>
  <authentication>
    <source-password>$password</source-password>
    <relay-password>$password</relay-password>
    <admin-user>admin</admin-user>
    <admin-password>$password</admin-password>
  </authentication>
  <listen-socket>
    <port>$port</port>
    <bind-address>127.0.0.1</bind-address>
  </listen-socket>
  <mount type="normal">
    <mount-name>/zelto.mp3</mount-name>
    <burst-size>0</burst-size>
  </mount>
  <fileserve>1</fileserve>
  <paths>
    <basedir>/usr/share/icecast2</basedir>
    <logdir>$scratch/log</logdir>
    <webroot>/usr/share/icecast2/web</webroot>
    <adminroot>/usr/share/icecast2/admin</adminroot>
  </paths>
  <logging>
    <accesslog>access.log</accesslog>
    <errorlog>error.log</errorlog>
    <loglevel>3</loglevel>
  </logging>
  <security>
    <chroot>0</chroot>
  </security>
</icecast>
EOF
    chmod 600 icecast.xml
    if [ ${#as_server[@]} -gt 0 ]; then
        chown nobody:nogroup icecast.xml
    fi
}
# Starts icecast2 on a free port; returns 1 when it does not come up.
start_server() {
    port=$("$python" "$check_py" free-port) || return 1
    server=http://127.0.0.1:$port
    write_config
    rm -f log/error.log
    "${as_server[@]}" icecast2 -c "$scratch/icecast.xml" >icecast.out 2>&1 &
    icecast_pid=$!
    started "$icecast_pid"
    # Debian's icecast2 2.4.4 may crash on a request that comes before its
    # statistics thread runs: wait for that first.
    for _ in $(seq 50); do
        grep -q "stats thread started" log/error.log 2>/dev/null && break
        kill -0 "$icecast_pid" 2>/dev/null || return 1
        sleep 0.1
    done
    for _ in $(seq 50); do
        curl -sf "$server/status-json.xsl" >/dev/null 2>&1 && return 0
        kill -0 "$icecast_pid" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}
for attempt in 1 2 3; do
    start_server && break
    say "icecast2 did not start (attempt $attempt): $(cat icecast.out log/error.log 2>/dev/null | tail -2)"
    [ "$attempt" -eq 3 ] && fail "icecast2 did not start"
done
"$python" "$check_py" loopback-only "$icecast_pid" | sed 's/^/live_stream_test: icecast2 /'
[ "${PIPESTATUS[0]}" -eq 0 ] || fail "icecast2 listens beyond 127.0.0.1"

# --- the source client, at the music's own pace.
ffmpeg -nostdin -hide_banner -loglevel error -re -i stream.zlx -c copy -f mp3 \
    -id3v2_version 0 -write_xing 0 -content_type audio/mpeg \
    "icecast://source:$password@127.0.0.1:$port/zelto.mp3" >source.log 2>&1 &
source_pid=$!
started "$source_pid"
source_start=$(now_ms)
for _ in $(seq 50); do
    curl -s "$server/status-json.xsl" | grep -q '"listenurl"' && break
    sleep 0.1
done
curl -s "$server/status-json.xsl" | grep -q '"listenurl"' || fail "the source did not connect: $(cat source.log)"
say "icecast2 on 127.0.0.1:$port, source streaming $SOURCE_SECONDS s of stream.zlx"

# Listener NAME SECONDS: curl into zeltodec into a pipe, as a player takes
# it, with the stream saved on the way and both sides' growth logged.
listen() {
    local name=$1 seconds=$2
    (curl -sS --max-time "$seconds" "$server/zelto.mp3" 2>"$name.curl" | tee "$name.mp3" |
        "$zeltodec" - - 2>"$name.err" | cat >"$name.wav"
     echo "${PIPESTATUS[*]}" >"$name.status.tmp" && mv "$name.status.tmp" "$name.status") &
    started $!
    "$python" "$check_py" watch "$name.mp3" "$name.wav" "$name.status" "$name.growth" &
    started $!
}
sleep_until() { # seconds after the source started
    local left=$((source_start + $1 * 1000 - $(now_ms)))
    [ "$left" -gt 0 ] && sleep "$((left / 1000)).$(printf %03d $((left % 1000)))"
}
sleep_until "$JOIN_A"
listen a "$STAY_A"
sleep_until "$JOIN_C"
(curl -sS --max-time "$STAY_C" "$server/zelto.mp3" 2>c.curl | tee c.mp3 | mpg123 -q -w c.wav - 2>c.err
 echo "${PIPESTATUS[*]}" >c.status.tmp && mv c.status.tmp c.status) &
started $!
sleep_until "$JOIN_B"
listen b $((SOURCE_SECONDS + 10))
wait "$source_pid"
source_status=$?
for name in a b c; do
    for _ in $(seq 100); do [ -e "$name.status" ] && break; sleep 0.1; done
done
[ "$source_status" -eq 0 ] || fail "the source client ended with status $source_status: $(cat source.log)"

# --- the checks.
failed=0
for name in a b; do
    [ -e "$name.status" ] || { say "FAILED: listener $name did not end"; failed=1; continue; }
    read -r curl_status _ decoder_status _ <"$name.status"
    case $name in
    a) say "listener A: joined ${JOIN_A} s in, hung up after ${STAY_A} s (curl status $curl_status)"
       [ "$curl_status" -eq 28 ] || { say "FAILED: curl should have stopped at its time limit"; failed=1; } ;;
    b) say "listener B: joined ${JOIN_B} s in, stayed to the end (curl status $curl_status)"
       [ "$curl_status" -eq 0 ] || { say "FAILED: the stream's end should end curl with status 0"; failed=1; } ;;
    esac
    if [ "$decoder_status" -eq 0 ]; then
        say "listener ${name^^}: ok   zeltodec ended with status 0 when its input ended"
    else
        say "listener ${name^^}: FAIL zeltodec ended with status $decoder_status: $(tail -3 "$name.err")"
        failed=1
    fi
    "$python" "$check_py" check --label "listener ${name^^}" --source stream.zlx --capture "$name.mp3" \
        --reference whole.wav --output "$name.wav" --decoder-log "$name.err" --growth "$name.growth" |
        sed 's/^/live_stream_test: /'
    [ "${PIPESTATUS[0]}" -eq 0 ] || failed=1
done

# What a listener without zeltodec hears: the stream as a plain MP3.
if [ -e c.status ]; then
    read -r curl_status _ player_status <c.status
    say "listener C: mpg123, joined ${JOIN_C} s in, hung up after ${STAY_C} s (curl status $curl_status)"
    if [ "$player_status" -eq 0 ] && [ ! -s c.err ]; then
        say "listener C: ok   mpg123 ended with status 0 and no message"
    else
        say "listener C: FAIL mpg123 ended with status $player_status: $(tail -3 c.err)"
        failed=1
    fi
    "$python" "$check_py" plain c.mp3 c.wav "listener C" | sed 's/^/live_stream_test: /'
    [ "${PIPESTATUS[0]}" -eq 0 ] || failed=1
else
    say "FAILED: listener C did not end"
    failed=1
fi

if [ "$failed" -ne 0 ]; then
    fail "see the lines above"
fi
status=0
say "all checks passed"
