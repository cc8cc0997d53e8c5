# Helpers for the structural checks; sourced by check-*.sh.
# Each check prints what it found and counts failures in $failures.
failures=0
OBJDUMP=${OBJDUMP:-i686-w64-mingw32-objdump}

expect() { # expect DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then
    echo "ok: $what"
  else
    echo "FAIL: $what"
    failures=$((failures + 1))
  fi
}

headers() { "$OBJDUMP" -p "$1" 2>/dev/null; }

is_pe32_i386() { # the file format line of a 32-bit PE for Intel 80386
  "$OBJDUMP" -f "$1" 2>/dev/null | grep -q 'file format pei-i386' &&
    "$OBJDUMP" -f "$1" 2>/dev/null | grep -q 'architecture: i386'
}

subsystem_is() { # subsystem_is FILE NUMBER (2 = Windows GUI, 3 = console)
  headers "$1" | grep -Eq "^Subsystem[[:space:]]+0*$2[[:space:]]"
}

imported_dlls() { headers "$1" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u; }

# Resource entries as "type/name/language" in hex, read from the .rsrc section.
resource_list() {
  "${PYTHON:-python3}" "$(dirname "${BASH_SOURCE[0]}")/pe-resources.py" "$1"
}

finish() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures structural check(s) failed"
    exit 1
  fi
  echo "all structural checks passed"
}
