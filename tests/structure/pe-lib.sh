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

# The machine whose release files a check reads: i686 (PE32 for Intel 80386, the
# default) or x64 (PE32+ for AMD64). Sets MACHINE, OBJDUMP and MACHINE_TEXT.
use_machine() { # use_machine i686|x64
  MACHINE=$1
  case $1 in
    i686) OBJDUMP=i686-w64-mingw32-objdump MACHINE_TEXT="PE32 for Intel 80386" MACHINE_FACT="PE32 I386" OBJDUMP_FORMAT=pei-i386 ;;
    x64) OBJDUMP=x86_64-w64-mingw32-objdump MACHINE_TEXT="PE32+ for AMD64" MACHINE_FACT="PE32+ AMD64" OBJDUMP_FORMAT=pei-x86-64 ;;
    *)
      echo "FAIL: unknown machine '$1' (i686 or x64)"
      exit 1
      ;;
  esac
}

is_machine() { # is_machine FILE: the header's format and machine are MACHINE's
  [ "$(facts --machine "$1" 2>/dev/null)" = "$MACHINE_FACT" ] &&
    "$OBJDUMP" -f "$1" 2>/dev/null | grep -q "file format $OBJDUMP_FORMAT\$"
}

is_pe32_i386() { # the file format line of a 32-bit PE for Intel 80386
  "$OBJDUMP" -f "$1" 2>/dev/null | grep -q 'file format pei-i386' &&
    "$OBJDUMP" -f "$1" 2>/dev/null | grep -q 'architecture: i386'
}

subsystem_is() { # subsystem_is FILE NUMBER (2 = Windows GUI, 3 = console)
  headers "$1" | grep -Eq "^Subsystem[[:space:]]+0*$2[[:space:]]"
}

imported_dlls() { headers "$1" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u; }

# pefile is Debian's python3-pefile, so Debian's own interpreter reads the files.
PYTHON=${PYTHON:-/usr/bin/python3}
facts() { "$PYTHON" "$(dirname "${BASH_SOURCE[0]}")/pe-facts.py" "$@"; }

# Resource entries as "type/name/language", ids in decimal.
resource_list() { facts "$1"; }

# The product version the build set: BUILD_DIR/generated/velox_version.h.
product_version_of_build() { sed -n 's/^#define VELOX_VERSION_TEXT "\(.*\)"$/\1/p' "$1/generated/velox_version.h"; }

# FileVersion and ProductVersion texts equal VERSION, of the form "1, 0, 9, 9", and
# the fixed file and product versions hold the same numbers.
carries_version() { # carries_version FILE VERSION
  [[ $2 =~ ^[0-9]+,\ [0-9]+,\ [0-9]+,\ [0-9]+$ ]] || return 1
  local dotted=${2//, /.}
  [ "$(facts --versions "$1" | awk -v v="$2" -v d="$dotted" '
    /^(File|Product)Version / { if (substr($0, index($0, " ") + 1) == v) n++ }
    /^Fixed/ { if ($2 == d) n++ }
    END { print n + 0 }')" = 4 ]
}

# A file that carries an Authenticode signature must carry a well-formed one that
# osslsigncode verifies, against VELOX_SIGN_CA when set (else the system's trusted
# certificates). An unsigned file passes; the check says which it was.
signature_verifies() {
  osslsigncode verify ${VELOX_SIGN_CA:+-CAfile "$VELOX_SIGN_CA"} -in "$1" >/dev/null 2>&1
}
check_signature() { # check_signature FILE
  local rc=0
  facts --signature "$1" >/dev/null || rc=$?
  case $rc in
    1) expect "no signature (an unsigned build)" true ;;
    0) expect "signature well-formed and verified" signature_verifies "$1" ;;
    *) expect "certificate table well-formed" false ;;
  esac
}

finish() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures structural check(s) failed"
    exit 1
  fi
  echo "all structural checks passed"
}
