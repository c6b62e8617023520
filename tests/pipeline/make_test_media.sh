#!/bin/sh
# Writes the recordings the decoder tests read: one espeak-ng sentence in the formats people
# import, a tone with and without a silent second channel, files that are not audio, and
# 16 kHz tones of known length for the import.
set -eu
out="$1"
mkdir -p "$out"
cd "$out"
ff() { ffmpeg -loglevel error -y "$@"; }
espeak-ng -v fr+m3 -w parole.wav "Bonjour, la réunion commence. Nous examinons le budget et les travaux."
sox parole.wav -r 44100 source.wav
sox -n -r 48000 -c 1 tone.wav synth 2 sine 440 vol 0.4
sox -n -r 48000 -c 1 silence.wav trim 0 2
sox -M tone.wav silence.wav stereo_left_only.wav
sox -n -r 16000 -c 1 empty.wav trim 0 0
ff -i source.wav -c:a libmp3lame -b:a 64k parole.mp3
ff -i source.wav -c:a aac -b:a 64k parole.m4a
ff -f lavfi -i testsrc=size=160x120:rate=10 -i source.wav -shortest -c:v mpeg4 -c:a aac reunion.mp4
ff -f lavfi -i testsrc=size=160x120:rate=10 -t 1 -c:v mpeg4 video_seule.mp4
ff -i source.wav -ar 48000 -c:a libopus -b:a 32k parole.opus
ff -i source.wav -c:a libvorbis parole.ogg
ff -i source.wav -af "pan=stereo|c0=c0|c1=c0" -c:a flac parole_stereo.flac
printf "Ceci n'est pas un fichier audio, seulement du texte.\n" > texte.mp3
: > vide.mp3
printf "OggS et puis plus rien de valable" > faux.ogg
for seconds in 35 59 90 95; do
    sox -n -r 16000 -c 1 -b 16 "tone_${seconds}s.wav" synth "$seconds" sine 440 vol 0.3
done
touch stamp
