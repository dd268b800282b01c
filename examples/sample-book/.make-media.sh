#!/usr/bin/env bash
# Remakes the sample book's pictures and music (ImageMagick and sox with MP3 support).
set -euo pipefail
cd "$(dirname "$0")"
img=html/images
convert -size 640x400 gradient:'#f8e7c9-#c9865a' -fill '#2c2418' -gravity center -font "Noto-Serif-CJK-SC" \
  -pointsize 64 -annotate +0-30 '山水之间' -pointsize 26 -annotate +0+50 'Between Mountains and Rivers' $img/cover.png
convert -size 560x260 plasma:grey92-grey60 -seed 7 -colorspace Gray -blur 0x10 -fill '#c9d6d3' -tint 60 -quality 80 $img/mist.jpg
convert -size 560x260 gradient:'#a8e0ff-#2e7d9a' -swirl 60 -quality 80 $img/stream.jpg
convert -size 560x260 gradient:'#ffd1a1-#6a5a8a' -wave 18x280 -background '#6a5a8a' -extent 560x260 -quality 80 $img/far.jpg

# A plucked pentatonic phrase, about eight seconds, mono, 48 kbit/s MP3.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
i=0
for f in 392 440 523.25 587.33 659.25 587.33 523.25 440 392 329.63 392 440; do
  i=$((i + 1))
  sox -n -r 22050 -c 1 "$tmp/n$(printf %02d $i).wav" synth 0.7 pluck $f fade q 0.01 0.7 0.5 vol 0.5
done
sox "$tmp"/n*.wav "$tmp/melody.wav" reverb 40 fade t 0 0 1.5
sox "$tmp/melody.wav" -C 48 bgmusic.mp3
