#!/usr/bin/env bash
# wine32-setup.sh: sets up, once per machine, the Wine that runs the 32-bit Windows
# programs and tests: Debian's classic 32-bit Wine (wine32:i386 and libwine:i386 of
# the installed Wine's version, with the :i386 libraries it loads) in a private
# root, run under qemu-i386 (qemu-user 10.0 of bookworm-backports), beside the
# system's wine64 and wineserver, in the same prefix. Quiet when there is nothing
# to do; a step that fails says which and why, with its log.
#
# Why: on a kernel without 32-bit code segments ("IA-32 emulation off") no 32-bit
# Linux program runs, so wine64's wow64 mode dies at its first 32-bit thread; and
# where wow64 does run, a 32-bit EDIT control cannot paint and LoadIconA fails. The
# classic 32-bit Wine under qemu runs everything, on every machine. A kernel that
# runs 32-bit code could start the 32-bit loader without qemu; no such machine was
# measured, so every machine runs it the same way.
#
# Everything lives in one machine-wide folder, $VELOX_WINE32_HOME (default
# /opt/velox-wine32), reused by every clone and CI run:
#   apt/               a private apt configuration and state (the system's sources,
#                      lists and dpkg database are never touched): the suites the
#                      system's own sources name, plus the backports suite of the same
#                      mirror, for i386 and amd64
#   VERSION/root/      the unpacked packages (dpkg -x), the 32-bit loader replaced by
#                      a script that runs it under qemu-i386, a real copy of wine64
#   VERSION/bin/       wine, wineboot, wineserver for the 32-bit lane (put it first on
#                      PATH): a prefix they make has syswow64 and runs 32-bit and
#                      64-bit programs
#   bin -> VERSION/bin, the installed Wine's version
# Nothing system-wide changes for other users of Wine: no binfmt entry, nothing
# under /usr. The 32-bit PE libraries that an earlier version of this script copied
# into the system Wine's i386-windows folder (for wine64's wow64 mode) are removed.
set -euo pipefail
home=${VELOX_WINE32_HOME:-/opt/velox-wine32}
version=$(dpkg-query -W -f='${Version}' libwine:amd64 2>/dev/null) || {
  echo "wine32-setup.sh: error: libwine:amd64 is not installed (install wine64 first)" >&2
  exit 1
}
system_wine=$(dpkg -L libwine:amd64 | grep '/x86_64-windows$')
system_wine=${system_wine%/x86_64-windows} # /usr/lib/x86_64-linux-gnu/wine
sys_win32=$system_wine/i386-windows
old_marker=$sys_win32/.libwine-i386-version
here=$home/$version
root=$here/root

if [ -f "$here/.ready" ] && [ ! -e "$old_marker" ] && [ "$(readlink "$home/bin" 2>/dev/null)" = "$version/bin" ]; then
  exit 0
fi
mkdir -p "$home"
exec 9>"$home/.lock"
flock 9

log=$home/setup.log
: >"$log"
step() { # step DESCRIPTION COMMAND...: runs the command, its output to the log
  local what=$1
  shift
  echo "== $what" >>"$log"
  if ! "$@" >>"$log" 2>&1; then
    echo "wine32-setup.sh: error: $what failed; its output ($log):" >&2
    sed -n "/^== $(printf '%s' "$what" | sed 's/[][\\.*^$/]/\\&/g')\$/,\$p" "$log" | tail -n 30 | sed 's/^/  /' >&2
    exit 1
  fi
}

# The private apt configuration: the suites the system's own sources name (their
# mirrors), and the backports suite of the mirror that serves the release itself.
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
apt_dir=$home/apt
mkdir -p "$apt_dir"/{etc/sources.list.d,etc/preferences.d,lists/partial,cache/archives/partial,debs}
: >"$apt_dir/status"
chmod 755 "$apt_dir/debs" # apt's download user writes here
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
signed=
[ -f "$keyring" ] && signed="[signed-by=$keyring] "
apt-get indextargets --format '$(REPO_URI) $(RELEASE)' 2>/dev/null | sort -u |
  awk -v c="$codename" -v s="$signed" '
    $2 == c || index($2, c "-") == 1 { print "deb " s $1 " " $2 " main"; if ($2 == c) print "deb " s $1 " " c "-backports main" }' \
  >"$apt_dir/etc/sources.list.new"
if ! grep -q " $codename-backports main" "$apt_dir/etc/sources.list.new"; then
  echo "wine32-setup.sh: error: this machine's apt sources name no Debian mirror serving '$codename'" >&2
  echo "(apt-get indextargets); the 32-bit Wine's packages and qemu-user come from there." >&2
  exit 1
fi
mv "$apt_dir/etc/sources.list.new" "$apt_dir/etc/sources.list"
apt_opts=(
  -o "Dir::Etc::sourcelist=$apt_dir/etc/sources.list" -o "Dir::Etc::sourceparts=$apt_dir/etc/sources.list.d"
  -o "Dir::Etc::preferences=$apt_dir/etc/preferences" -o "Dir::Etc::preferencesparts=$apt_dir/etc/preferences.d"
  -o "Dir::State::lists=$apt_dir/lists" -o "Dir::State::status=$apt_dir/status" -o "Dir::Cache=$apt_dir/cache"
  -o APT::Architecture=i386 -o APT::Architectures::=i386 -o APT::Architectures::=amd64
  -o Acquire::Languages=none -qq
)

# The old wow64 arrangement: the PE files of libwine:i386 copied into the system
# Wine. They are the files of the root's i386-windows folder (zlib1.dll aside,
# which libwine:amd64 makes there itself); removed, except any a package owns.
remove_old_copy() {
  local owned name
  owned=$(dpkg-query -S "$sys_win32/*" 2>/dev/null | sed 's|.*/||' || true)
  for name in $(ls "$1"); do
    [ "$name" = zlib1.dll ] && continue
    grep -qxF -- "$name" <<<"$owned" && continue
    rm -f "$sys_win32/$name"
  done
  rm -f "$old_marker"
}
if [ -f "$here/.ready" ] && [ -e "$old_marker" ]; then
  remove_old_copy "$root/usr/lib/i386-linux-gnu/wine/i386-windows"
fi

if [ ! -f "$here/.ready" ]; then
  step "reading the package lists (private apt state in $apt_dir)" apt-get "${apt_opts[@]}" update
  # The :i386 libraries the 32-bit Wine loads (C library, X11 and its extensions,
  # freetype, fontconfig) and what they depend on. Not libwine's whole dependency
  # list: Wine loads the rest (sound, gstreamer, cameras, ...) only when asked.
  libs=(libc6 libgcc-s1 libx11-6 libxext6 libxrender1 libxrandr2 libxi6 libxcursor1 libxfixes3
        libxinerama1 libxcomposite1 libxxf86vm1 libfreetype6 libfontconfig1)
  closure=$apt_dir/closure.txt
  step "resolving the :i386 libraries" bash -c \
    'apt-cache "${@:2}" depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks --no-replaces --no-enhances '"${libs[*]}"' >"$1"' \
    _ "$closure" "${apt_opts[@]}"
  mapfile -t wanted < <(grep -v '^[ <]' "$closure" | grep -v ':amd64' | grep -E '^(lib[a-z0-9.+-]*|zlib1g)$' |
    grep -vE -- '-(data|common|bin)$' | sort -u)
  rm -f "$apt_dir"/debs/*.deb
  step "downloading wine32:i386 and libwine:i386 $version and ${#wanted[@]} :i386 libraries" \
    bash -c 'cd "$1" && shift && apt-get "$@"' _ "$apt_dir/debs" "${apt_opts[@]}" download \
    "wine32=$version" "libwine=$version" "${wanted[@]}"
  step "downloading qemu-user:amd64 of $codename-backports" \
    bash -c 'cd "$1" && shift && apt-get "$@"' _ "$apt_dir/debs" "${apt_opts[@]}" download "qemu-user:amd64/$codename-backports"

  rm -rf "$here.new"
  mkdir -p "$here.new/root" "$here.new/qemu"
  for deb in "$apt_dir"/debs/*_i386.deb "$apt_dir"/debs/*_all.deb; do
    [ -e "$deb" ] || continue
    step "unpacking $(basename "$deb")" dpkg-deb -x "$deb" "$here.new/root"
  done
  new=$here.new/root
  step "unpacking qemu-user" dpkg-deb -x "$apt_dir"/debs/qemu-user_*_amd64.deb "$here.new/qemu"
  # Only qemu-i386 is needed, of the ~370 MB of emulators.
  step "placing qemu-i386" install -D -m 755 "$here.new/qemu/usr/bin/qemu-i386" "$new/usr/bin/qemu-i386"
  rm -rf "$here.new/qemu" "$apt_dir"/debs/*.deb
  if ! "$new/usr/bin/qemu-i386" --version 2>/dev/null | grep -q 'version 10\.'; then
    echo "wine32-setup.sh: error: the qemu-i386 of $codename-backports is not version 10 ($("$new/usr/bin/qemu-i386" --version 2>&1 | head -n 1)):" >&2
    echo "older ones take about 93 s to start each Wine process." >&2
    exit 1
  fi
  [ -x "$new/usr/lib/wine/wine" ] && [ -f "$new/usr/lib/i386-linux-gnu/wine/i386-windows/kernel32.dll" ] || {
    echo "wine32-setup.sh: error: wine32:i386/libwine:i386 $version hold no 32-bit loader or i386-windows folder" >&2
    exit 1
  }

  # Where the paths are final: the loader, run under qemu, with the root's libraries.
  # -0 gives the loader the script's own path as its name, so that Wine starts its
  # 32-bit children through the script too.
  mv "$new/usr/lib/wine/wine" "$new/usr/lib/wine/wine.real"
  cat >"$new/usr/lib/wine/wine" <<EOF
#!/bin/sh
# The 32-bit Wine loader, run under qemu-i386 with the private root's libraries
# (scripts/wine32-setup.sh of the Velox project made this).
exec "$root/usr/bin/qemu-i386" -L "$root" -0 "$root/usr/lib/wine/wine" \\
  -E "LD_LIBRARY_PATH=$root/lib/i386-linux-gnu:$root/usr/lib/i386-linux-gnu" \\
  "$root/usr/lib/wine/wine.real" "\$@"
EOF
  chmod 755 "$new/usr/lib/wine/wine"
  # A real copy: Wine finds its folder (and the 32-bit loader beside it) from
  # /proc/self/exe, which a link would resolve to the system's.
  cp /usr/lib/wine/wine64 "$new/usr/lib/wine/wine64"
  ln -sfn /usr/lib/wine/wineserver64 "$new/usr/lib/wine/wineserver64"
  ln -sfn /usr/lib/wine/wineserver64 "$new/usr/lib/wine/wineserver"
  rm -rf "$new/usr/lib/x86_64-linux-gnu/wine"
  mkdir -p "$new/usr/lib/x86_64-linux-gnu"
  ln -s "$system_wine" "$new/usr/lib/x86_64-linux-gnu/wine"
  # libwine:amd64's install script makes zlib1.dll (from libz-mingw-w64) for both
  # architectures; libwine:i386's never ran.
  zlib=$new/usr/lib/i386-linux-gnu/wine/i386-windows/zlib1.dll
  if [ -f "$sys_win32/zlib1.dll" ]; then
    cp "$sys_win32/zlib1.dll" "$zlib"
  else
    from=$(ls /usr/i686-w64-mingw32/lib/zlib*.dll 2>/dev/null | head -n 1)
    [ -n "$from" ] || { echo "wine32-setup.sh: error: no zlib1.dll for the 32-bit Wine (libz-mingw-w64)" >&2; exit 1; }
    { head -c 64 "$from"; printf 'Wine builtin DLL'; printf '\0%.0s' $(seq 16); tail -c +97 "$from"; } >"$zlib"
  fi

  mkdir -p "$here.new/bin"
  cat >"$here.new/bin/wine" <<EOF
#!/bin/sh
# wine for the 32-bit lane: runs 64-bit programs natively and 32-bit ones through
# the classic 32-bit Wine under qemu-i386 (scripts/wine32-setup.sh).
WINELOADERNOEXEC=1 WINESERVER=/usr/lib/wine/wineserver64 WINELOADER="$root/usr/lib/wine/wine64"
export WINELOADERNOEXEC WINESERVER WINELOADER
exec "$root/usr/lib/wine/wine64" "\$@"
EOF
  printf '#!/bin/sh\nexec "%s/wine" wineboot "$@"\n' "$here/bin" >"$here.new/bin/wineboot"
  printf '#!/bin/sh\nexec /usr/lib/wine/wineserver64 -p0 "$@"\n' >"$here.new/bin/wineserver"
  chmod 755 "$here.new/bin"/*
  rm -rf "$here"
  mv "$here.new" "$here"
  # A first 32-bit program: the loader starts under qemu.
  probe=$(mktemp -d)
  trap 'WINEPREFIX=$probe/p /usr/lib/wine/wineserver64 -k >/dev/null 2>&1 || true; rm -rf "$probe"' EXIT
  echo "== a first start of the 32-bit loader" >>"$log"
  if ! WINEPREFIX=$probe/p WINEDEBUG=-all timeout 600 "$root/usr/lib/wine/wine" --version >>"$log" 2>&1; then
    echo "wine32-setup.sh: error: the 32-bit Wine loader did not start under qemu-i386; its output ($log):" >&2
    tail -n 20 "$log" | sed 's/^/  /' >&2
    exit 1
  fi
  touch "$here/.ready"
  [ -e "$old_marker" ] && remove_old_copy "$root/usr/lib/i386-linux-gnu/wine/i386-windows"
fi
ln -sfn "$version/bin" "$home/bin.new"
mv -T "$home/bin.new" "$home/bin"
# Roots of other Wine versions are no longer used.
for other in "$home"/*/root; do
  [ "$other" = "$root" ] || rm -rf "$(dirname "$other")"
done
