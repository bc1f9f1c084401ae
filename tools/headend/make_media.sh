#!/usr/bin/env bash
# Generates the sandbox head-end's test streams: 64 s of a test picture with a
# tone (H.264 320x180 at 25 fps, AAC stereo), cut into 2-s fragmented MP4
# segments and described as clear DASH and HLS (the head-end encrypts its
# ClearKey stream from the same segments as it serves them), and the tone
# alone as a progressive AAC file (radio).
# Usage: make_media.sh OUTPUT_FOLDER
# Idempotent: a folder that already holds this version is left alone. Several
# callers at once (parallel tests) are serialised by a lock file.
set -euo pipefail
out=${1:?usage: make_media.sh OUTPUT_FOLDER}
version=5

[ -f "$out/.complete-$version" ] && exit 0
command -v ffmpeg >/dev/null 2>&1 || { echo "make_media: ffmpeg is missing" >&2; exit 1; }
mkdir -p "$(dirname "$out")"
exec 9>"$out.lock"
flock 9
[ -f "$out/.complete-$version" ] && exit 0

work=$(mktemp -d "$out.work.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/clear" "$work/radio"

# A keyframe every 2 s exactly, so that every video segment lasts 2 s and the
# live loop joins without a gap; 64 s is a whole number of AAC frames at 48 kHz.
ffmpeg -nostdin -hide_banner -loglevel error \
  -f lavfi -i "testsrc2=size=320x180:rate=25" -f lavfi -i "sine=frequency=440:sample_rate=48000" -t 64 \
  -map 0:v -map 1:a -c:v libx264 -preset veryfast -profile:v baseline -pix_fmt yuv420p -b:v 300k \
  -g 50 -keyint_min 50 -sc_threshold 0 -force_key_frames "expr:gte(t,n_forced*2)" \
  -c:a aac -b:a 64k -ac 2 -movflags +faststart "$work/source.mp4"

dash=(-f dash -seg_duration 2 -use_template 1 -use_timeline 0
      -init_seg_name 'init-$RepresentationID$.m4s' -media_seg_name 'seg-$RepresentationID$-$Number$.m4s'
      -adaptation_sets "id=0,streams=v id=1,streams=a")
ffmpeg -nostdin -hide_banner -loglevel error -i "$work/source.mp4" -map 0 -c copy \
  "${dash[@]}" -hls_playlist 1 "$work/clear/manifest.mpd"
ffmpeg -nostdin -hide_banner -loglevel error -i "$work/source.mp4" -map 0:a -c copy -movflags +faststart \
  "$work/radio/stream.m4a"
rm -f "$work/source.mp4"
touch "$work/.complete-$version"

rm -rf "$out.old"
[ -e "$out" ] && mv "$out" "$out.old"
mv "$work" "$out"
trap - EXIT
rm -rf "$out.old"
