#!/bin/sh
# Signing key and releases of the self-update (Ed25519, openssl CLI; python3 for the zip).
#
#   scripts/sign-release.sh keygen DIR           makes DIR/quorpelmora-release.key (private,
#                                                mode 600: keep it off the servers) and
#                                                DIR/quorpelmora-release.pub.pem (public: the
#                                                installations' [Update] PublicKeyFile)
#   scripts/sign-release.sh sign KEY ZIP BUILD   writes QuorPelmora.build (BUILD, the build
#                                                number the archive holds) into ZIP's root,
#                                                replacing one already there, then ZIP.sig:
#                                                the signature of ZIP's SHA-512 digest
#   scripts/sign-release.sh verify PUB ZIP       checks ZIP.sig against the public key
#
# Publish ZIP and ZIP.sig together in the update server's "bin" directory, named
# QuorPelmora.zip and QuorPelmora.zip.sig.
set -eu

usage() {
    sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 2
}

[ $# -ge 1 ] || usage
command -v openssl >/dev/null 2>&1 || { echo "sign-release.sh: openssl not found" >&2; exit 1; }

# The archive's digest, the message that is signed, in a file of its own (Ed25519 signs
# in one pass and needs to know the message's length).
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
digest() {
    openssl dgst -sha512 -binary -out "$tmp/digest" "$1"
    echo "$tmp/digest"
}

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
    [ $# -eq 4 ] || usage
    key=$2
    zip=$3
    build=$4
    [ -f "$zip" ] || { echo "sign-release.sh: no such file: $zip" >&2; exit 1; }
    case "$build" in
    '' | *[!0-9]*) echo "sign-release.sh: the build must be a decimal number: $build" >&2; exit 1 ;;
    esac
    command -v python3 >/dev/null 2>&1 || { echo "sign-release.sh: python3 not found" >&2; exit 1; }
    # Every other entry is copied as it is (data, compression, permissions).
    python3 - "$zip" "$build" <<'EOF'
import os
import sys
import zipfile

path, build = sys.argv[1], sys.argv[2]
tmp = path + ".tmp"
with zipfile.ZipFile(path) as src, zipfile.ZipFile(tmp, "w") as dst:
    for info in src.infolist():
        if info.filename != "QuorPelmora.build":
            dst.writestr(info, src.read(info))
    entry = zipfile.ZipInfo("QuorPelmora.build")
    entry.create_system = 3
    entry.external_attr = 0o100644 << 16
    dst.writestr(entry, build + "\n")
os.replace(tmp, path)
EOF
    openssl pkeyutl -sign -inkey "$key" -rawin -in "$(digest "$zip")" -out "$zip.sig"
    # A signature that does not verify against the key's own public half is never published.
    openssl pkey -in "$key" -pubout -out "$tmp/pub.pem"
    openssl pkeyutl -verify -pubin -inkey "$tmp/pub.pem" -rawin -in "$(digest "$zip")" -sigfile "$zip.sig" >/dev/null
    echo "build:     $build"
    echo "signature: $zip.sig"
    ;;
verify)
    [ $# -eq 3 ] || usage
    openssl pkeyutl -verify -pubin -inkey "$2" -rawin -in "$(digest "$3")" -sigfile "$3.sig"
    ;;
*)
    usage
    ;;
esac
