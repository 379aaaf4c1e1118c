#!/bin/sh
# Stand-in for the MP3 encoder in the wrapper's tests. Appends its argument
# vector to $FAKE_LAME_LOG ("run N", then one argument per line) and acts out
# the run it was given:
#   --decode IN OUT      writes OUT, exits with $FAKE_LAME_DECODE_STATUS
#   ... */zelto.temp.mp3 writes that file, exits with $FAKE_LAME_ENCODE_STATUS;
#                        or, with $FAKE_LAME_SLEEP set, writes its process id
#                        to $FAKE_LAME_PID_FILE (if set) and sleeps that long
#   anything else        prints a line to standard error, exits with $FAKE_LAME_STATUS
if [ -n "$FAKE_LAME_LOG" ]; then
    printf 'run %d\n' "$#" >>"$FAKE_LAME_LOG"
    for a in "$@"; do printf '%s\n' "$a" >>"$FAKE_LAME_LOG"; done
fi
if [ "$1" = "--decode" ] && [ $# -eq 3 ]; then
    printf 'decoded %s\n' "$2" >"$3"
    exit "${FAKE_LAME_DECODE_STATUS:-0}"
fi
for a in "$@"; do
    case "$a" in
    zelto.temp.mp3 | */zelto.temp.mp3)
        printf 'mp3 frames\n' >"$a"
        if [ -n "$FAKE_LAME_PID_FILE" ]; then echo $$ >"$FAKE_LAME_PID_FILE"; fi
        if [ -n "$FAKE_LAME_SLEEP" ]; then exec sleep "$FAKE_LAME_SLEEP"; fi
        exit "${FAKE_LAME_ENCODE_STATUS:-0}"
        ;;
    esac
done
echo "fake lame run with $# arguments" >&2
exit "${FAKE_LAME_STATUS:-0}"
