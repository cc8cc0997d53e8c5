# Sourced by cmake/wine-run.sh and cmake/make-prefixes.sh.
# wine_select PREFIX: puts the Wine that PREFIX needs first on PATH (wine, wineboot,
# wineserver).
#   - 32-bit: when VELOX_WINE_BITS=32, or the prefix lies in a build tree whose
#     wine-bits.txt says 32 (the i686 test tree): the classic 32-bit Wine run under
#     qemu-i386 beside the system's wine64, set up by scripts/wine32-setup.sh in
#     VELOX_WINE32_HOME (default /opt/velox-wine32). Its prefixes have syswow64 and
#     run 64-bit programs natively and 32-bit ones through qemu.
#   - otherwise the system's wine64.
wine_select() {
  local bits=${VELOX_WINE_BITS:-}
  [ -n "$bits" ] || bits=$(cat "$(dirname "$1")/wine-bits.txt" 2>/dev/null)
  [ "$bits" = 32 ] || return 0
  local bin=${VELOX_WINE32_HOME:-/opt/velox-wine32}/bin
  if [ ! -x "$bin/wine" ]; then
    echo "the 32-bit Wine is not set up in $bin (bash scripts/install-deps.sh sets it up)" >&2
    return 1
  fi
  case ":$PATH:" in
    *":$bin:"*) ;;
    *) PATH=$bin:$PATH ;;
  esac
  export PATH VELOX_WINE_BITS=32
}
