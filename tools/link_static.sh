#!/bin/bash
# Link launcher for render-html (its RULE_LAUNCH_LINK): runs the link command
# with the media, TLS and font libraries taken from their static archives,
# as a position-dependent executable with the C++ runtime linked in. A fresh
# render-html process then maps 7 shared objects instead of 22 and applies no
# relocations to its own image: start-up on a small page falls by about a third.
# Nothing changes in what is computed (the archives are the same library
# versions). When any archive is missing the command runs as given.
#
# The public-suffix library (cookie domains) is taken from its archive too, with
# the IDNA and Unicode libraries it calls, when all three archives are there:
# loading and relocating those three shared objects took about a sixth of the
# CPU time of an empty js-run. Without one of them it stays shared.
set -u
dir=/usr/lib/x86_64-linux-gnu
swap=(jpeg webpdemux webp ssl crypto vpx opus freetype fontconfig)
extra=(freetype png16 brotlidec brotlicommon z expat)
for lib in "${swap[@]}" "${extra[@]}"; do
  [ -f "$dir/lib$lib.a" ] || exec "$@"
done
psl_static=1
for lib in psl idn2 unistring; do
  [ -f "$dir/lib$lib.a" ] || psl_static=
done
args=()
for a in "$@"; do
  replaced=
  for lib in "${swap[@]}"; do
    if [ "$a" = "$dir/lib$lib.so" ]; then
      args+=("$dir/lib$lib.a")
      replaced=1
      break
    fi
  done
  if [ -z "$replaced" ] && [ -n "$psl_static" ] && [ "$a" = "$dir/libpsl.so" ]; then
    args+=("$dir/libpsl.a" "$dir/libidn2.a" "$dir/libunistring.a")
    replaced=1
  fi
  [ -n "$replaced" ] || args+=("$a")
done
for lib in "${extra[@]}"; do args+=("$dir/lib$lib.a"); done
exec "${args[@]}" -no-pie -static-libstdc++ -static-libgcc -lm
