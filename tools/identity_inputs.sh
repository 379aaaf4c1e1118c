# Shared by the byte-identity checks: sourced, not run.
#
# identity_inputs WORK   builds the inputs once in WORK (the bundled example
#                        plus sox-made noise, tones and bursts at 32, 44.1 and
#                        48 kHz, mono and stereo, about 10 s each) and leaves
#                        their paths in $inputs
# identity_modes         the encoder modes every check runs
# identity_options MODE  the zeltocodec options of one of them

identity_make_input() { # rate channels file work
    [ -f "$3" ] && return 0
    sox -R -n -r "$1" -c "$2" -b 16 "$4/noise.wav" synth 3 pinknoise vol 0.4
    sox -R -n -r "$1" -c "$2" -b 16 "$4/tone1.wav" synth 3 sine 3000 vol 0.3
    sox -R -n -r "$1" -c "$2" -b 16 "$4/tone3.wav" synth 3 sine 12500 vol 0.2
    sox -R -m "$4/tone1.wav" "$4/tone3.wav" "$4/tones.wav"
    sox -R -n -r "$1" -c "$2" -b 16 "$4/tone2.wav" synth 1 sine 11000-14500 vol 0.25
    sox -R -n -r "$1" -c "$2" -b 16 "$4/burst.wav" synth 3 whitenoise synth 3 square amod 2.5 vol 0.6
    sox -R "$4/noise.wav" "$4/tones.wav" "$4/tone2.wav" "$4/burst.wav" "$3"
    rm -f "$4/noise.wav" "$4/tone1.wav" "$4/tone3.wav" "$4/tones.wav" "$4/tone2.wav" "$4/burst.wav"
}

identity_inputs() {
    command -v sox >/dev/null || { echo "sox is not installed" >&2; exit 1; }
    mkdir -p "$1"
    inputs="$(cd "$(dirname "$0")/../.." && pwd)/examples/example.wav"
    for rate in 32000 44100 48000; do
        for ch in 1 2; do
            identity_make_input "$rate" "$ch" "$1/in_${rate}_${ch}.wav" "$1"
            inputs="$inputs $1/in_${rate}_${ch}.wav"
        done
    done
}

identity_modes="half b0 b1 b2 b3 r rb1"

identity_options() {
    case $1 in
    half) echo "" ;;
    b*) echo "-b ${1#b}" ;;
    r) echo "-r" ;;
    rb1) echo "-r -b 1" ;;
    esac
}
