#!/usr/bin/env bash
# make-test-certificate.sh DIR: makes a throw-away, self-signed code-signing
# certificate (DIR/cert.pem) and its key (DIR/key.pem), for runs without a
# vendor's certificate. The key is encrypted with VELOX_SIGN_KEY_PASSWORD when
# that is set. No Windows machine trusts the certificate; it proves the signing
# steps, nothing more. Never keep or ship it.
set -euo pipefail
dir=${1:?usage: make-test-certificate.sh DIR}
mkdir -p "$dir"
key_protection=(-noenc)
[ -n "${VELOX_SIGN_KEY_PASSWORD:-}" ] && key_protection=(-passout env:VELOX_SIGN_KEY_PASSWORD)
(umask 077 && openssl req -x509 -newkey rsa:2048 -sha256 -days 2 "${key_protection[@]}" \
  -subj "/CN=Velox throw-away test signer" \
  -addext "keyUsage=critical,digitalSignature" -addext "extendedKeyUsage=codeSigning" \
  -keyout "$dir/key.pem" -out "$dir/cert.pem" >/dev/null 2>&1)
