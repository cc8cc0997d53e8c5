#!/usr/bin/env bash
# sign.sh FILE...: signs Windows programs and libraries in place with Authenticode
# (osslsigncode, SHA-256) when the vendor's certificate and key are given:
#   VELOX_SIGN_CERT          the code-signing certificate, PEM or DER (a PEM file may
#                            carry the intermediate certificates after it)
#   VELOX_SIGN_KEY           its private key, PEM or DER
#   VELOX_SIGN_KEY_PASSWORD  the key's password, when it has one; handed to
#                            osslsigncode through a private file, never printed
#   VELOX_SIGN_TIMESTAMP     an RFC 3161 timestamp server's URL (optional)
# Without certificate and key the files stay unsigned, and the script says so.
set -euo pipefail
if [ -z "${VELOX_SIGN_CERT:-}" ] || [ -z "${VELOX_SIGN_KEY:-}" ]; then
  echo "  unsigned: no certificate and key given (VELOX_SIGN_CERT, VELOX_SIGN_KEY)"
  exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
args=(-certs "$VELOX_SIGN_CERT" -key "$VELOX_SIGN_KEY" -h sha256 -n Velox)
if [ -n "${VELOX_SIGN_KEY_PASSWORD:-}" ]; then
  (umask 077 && printf '%s' "$VELOX_SIGN_KEY_PASSWORD" >"$work/password")
  args+=(-readpass "$work/password")
fi
if [ -n "${VELOX_SIGN_TIMESTAMP:-}" ]; then
  args+=(-ts "$VELOX_SIGN_TIMESTAMP")
fi
for file in "$@"; do
  if ! osslsigncode sign "${args[@]}" -in "$file" -out "$work/signed" >"$work/log" 2>&1; then
    echo "signing $file failed:" >&2
    cat "$work/log" >&2
    exit 1
  fi
  mv -f "$work/signed" "$file"
  echo "  signed: $file"
done
