#!/bin/sh
# Signing key and release signatures of the self-update (Ed25519, openssl CLI).
#
#   scripts/sign-release.sh keygen DIR      makes DIR/quorpelmora-release.key (private,
#                                           mode 600: keep it off the servers) and
#                                           DIR/quorpelmora-release.pub.pem (public: the
#                                           installations' [Update] PublicKeyFile)
#   scripts/sign-release.sh sign KEY ZIP    writes ZIP.sig, the detached signature of ZIP
#   scripts/sign-release.sh verify PUB ZIP  checks ZIP.sig against the public key
#
# Publish ZIP and ZIP.sig together in the update server's "bin" directory, named
# QuorPelmora.zip and QuorPelmora.zip.sig.
set -eu

usage() {
    sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 2
}

[ $# -ge 1 ] || usage
command -v openssl >/dev/null 2>&1 || { echo "sign-release.sh: openssl not found" >&2; exit 1; }

case "$1" in
keygen)
    [ $# -eq 2 ] || usage
    dir=$2
    mkdir -p "$dir"
    key="$dir/quorpelmora-release.key"
    pub="$dir/quorpelmora-release.pub.pem"
    if [ -e "$key" ]; then
        echo "sign-release.sh: $key already exists; not replaced" >&2
        exit 1
    fi
    (umask 077 && openssl genpkey -algorithm ed25519 -out "$key")
    openssl pkey -in "$key" -pubout -out "$pub"
    echo "private key: $key"
    echo "public key:  $pub"
    ;;
sign)
    [ $# -eq 3 ] || usage
    key=$2
    zip=$3
    [ -f "$zip" ] || { echo "sign-release.sh: no such file: $zip" >&2; exit 1; }
    openssl pkeyutl -sign -inkey "$key" -rawin -in "$zip" -out "$zip.sig"
    # A signature that does not verify against the key's own public half is never published.
    openssl pkey -in "$key" -pubout | openssl pkeyutl -verify -pubin -inkey /dev/stdin -rawin \
        -in "$zip" -sigfile "$zip.sig" >/dev/null
    echo "signature: $zip.sig"
    ;;
verify)
    [ $# -eq 3 ] || usage
    openssl pkeyutl -verify -pubin -inkey "$2" -rawin -in "$3" -sigfile "$3.sig"
    ;;
*)
    usage
    ;;
esac
