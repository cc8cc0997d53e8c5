#!/usr/bin/env bash
# Draws the installer's icons (48, 32 and 16 pixels in each .ico, the 48 and the 32 as PNG). Run once by hand
# when a picture changes; the .ico files are kept in the repository.
set -eu
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A white sheet with a folded corner, the base of the file-type pictures.
page=(-fill white -stroke '#404040' -strokewidth 6 -draw 'polygon 40,12 124,12 156,44 156,180 40,180'
      -fill '#d8d8d8' -draw 'polygon 124,12 124,44 156,44')

make() {  # make NAME DRAW-ARGS...: drawn at 192 pixels, scaled down per size
  local name=$1
  shift
  convert -size 192x192 xc:none "$@" "$work/$name.png"
  convert "$work/$name.png" -define icon:auto-resize=48,32,16 "$name.ico"
  python3 png-images.py "$name.ico"
}

# 100 setup: a box with an arrow going in
make setup \
  -fill '#c89040' -stroke '#5a3a10' -strokewidth 6 -draw 'polygon 24,96 96,72 168,96 168,168 96,188 24,168' \
  -fill '#e0b060' -draw 'polygon 24,96 96,120 168,96 96,72' \
  -fill '#2060d0' -stroke '#103070' -draw 'polygon 76,8 116,8 116,52 140,52 96,100 52,52 76,52'
# 102 program: an application window
make program \
  -fill white -stroke '#303030' -strokewidth 6 -draw 'rectangle 16,28 176,164' \
  -fill '#2060d0' -draw 'rectangle 16,28 176,58' \
  -fill '#a0c0f0' -stroke none -draw 'rectangle 32,74 160,92' -draw 'rectangle 32,104 128,122'
# 108 folder
make folder \
  -fill '#e8b830' -stroke '#7a5a00' -strokewidth 6 -draw 'polygon 12,40 72,40 88,58 180,58 180,164 12,164' \
  -fill '#f8d860' -draw 'polygon 12,80 180,80 180,164 12,164'
# 110 text resource: a page with lines
make text "${page[@]}" \
  -stroke '#4060a0' -strokewidth 8 -draw 'line 60,72 136,72' -draw 'line 60,100 136,100' \
  -draw 'line 60,128 136,128' -draw 'line 60,156 110,156'
# 111 copying: two pages and an arrow
make copy \
  -fill white -stroke '#404040' -strokewidth 6 -draw 'rectangle 12,12 100,124' -draw 'rectangle 92,68 180,180' \
  -fill '#20a040' -stroke '#105020' -draw 'polygon 40,140 40,160 100,160 100,176 132,150 100,124 100,140'
# 112 library: a page with a wheel
make library "${page[@]}" \
  -fill '#707070' -stroke '#303030' -strokewidth 6 -draw 'circle 98,112 98,74' \
  -fill white -draw 'circle 98,112 98,96'
# 113 help: a page with a question mark
make help "${page[@]}" \
  -fill '#2060d0' -stroke none -font DejaVu-Sans-Bold -pointsize 120 -gravity center -draw 'text 0,10 "?"'
# 114 problems: a warning triangle
make warning \
  -fill '#f0c000' -stroke '#604800' -strokewidth 8 -draw 'polygon 96,12 184,176 8,176' \
  -fill '#303030' -stroke none -draw 'rectangle 88,60 104,126' -draw 'circle 96,150 96,140'
# 125 success: a tick
make success \
  -fill '#20a040' -stroke '#105020' -strokewidth 6 -draw 'circle 96,96 96,8' \
  -fill none -stroke white -strokewidth 22 -draw 'polyline 50,100 84,134 146,64'
# 126 serious problems: a cross
make serious \
  -fill '#d02020' -stroke '#601010' -strokewidth 6 -draw 'circle 96,96 96,8' \
  -stroke white -strokewidth 24 -draw 'line 60,60 132,132' -draw 'line 132,60 60,132'
# 127 any other file: a plain page
make file "${page[@]}"
