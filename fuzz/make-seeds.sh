#!/usr/bin/env bash
# Writes the seeds that real tools produce into fuzz/corpus: patches and commit objects git
# printed, pack indexes and packs git wrote, known_hosts files ssh-keygen wrote, the
# WWW-Authenticate headers lighttpd sends, and what git's credential helpers answer. Seeds are
# named after what made them ("git-", "ssh-keygen-", "lighttpd-") and are overwritten on each
# run; hand-written seeds beside them are left alone. Run from anywhere; needs git, ssh-keygen,
# lighttpd and curl (scripts/install-deps.sh).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
corpus=$root/fuzz/corpus
work=$(mktemp -d)
lighttpd_pid=
cleanup() {
  if [ -n "$lighttpd_pid" ]; then kill "$lighttpd_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

export GIT_AUTHOR_NAME="Ada Lovelace" GIT_AUTHOR_EMAIL="ada@example.com"
export GIT_COMMITTER_NAME="Charles Babbage" GIT_COMMITTER_EMAIL="charles@example.com"
export GIT_AUTHOR_DATE="1700000000 +0100" GIT_COMMITTER_DATE="1700000100 -0530"
export GIT_CONFIG_NOSYSTEM=1 HOME=$work/home
mkdir -p "$HOME"
g() { git -C "$work/repo" -c init.defaultBranch=main -c core.autocrlf=false "$@"; }

# --- a small history with every kind of change a patch can show --------------------------------
git -c init.defaultBranch=main init -q "$work/repo"
printf 'int main(void) {\n  return 0;\n}\n' > "$work/repo/main.c"
printf 'line one\r\nline two\r\n' > "$work/repo/dos.txt"
printf 'no newline at the end' > "$work/repo/tail.txt"
printf '#!/bin/sh\necho hi\n' > "$work/repo/run.sh"
seq 1 40 > "$work/repo/numbers.txt"
g add -A && g commit -q -m "Start" && g tag start
printf 'int main(void) {\n  puts("hello");\n  return 1;\n}\n' > "$work/repo/main.c"
printf 'line one\r\nline 2\r\n' > "$work/repo/dos.txt"
printf 'no newline at the end, still' > "$work/repo/tail.txt"
chmod +x "$work/repo/run.sh"
seq 1 40 | sed -e 's/^5$/five/' -e 's/^30$/thirty/' -e '/^20$/d' > "$work/repo/numbers.txt"
printf '\x00\x01\x02binary\xff' > "$work/repo/blob.bin"
printf 'caf\xc3\xa9\n' > "$work/repo/café.txt"
g mv numbers.txt counted.txt
g add -A && g commit -q -m "Change everything" -m "A body line." && g tag changed
g rm -q tail.txt && g commit -q -m "Remove the tail" && g tag removed
g checkout -q -b side HEAD~1
printf 'side\n' > "$work/repo/side.txt" && g add -A && g commit -q -m "Side work"
g checkout -q main
g merge -q --no-edit side
g checkout -q -b third HEAD~2
printf 'third\n' > "$work/repo/third.txt" && g add -A && g commit -q -m "Third line of work"
g checkout -q main
g -c i18n.commitEncoding=ISO-8859-1 commit -q --allow-empty -m "$(printf 'Latin-1 \xe9')"
g merge -q --no-edit -s ours third side 2>/dev/null || true
# Two commits with one long message between them, so that the pack stores one as a delta.
body=$(seq -f 'A long explanation, line %g, shared by both commits.' 1 12)
g commit -q --allow-empty -m "First of two" -m "$body"
g commit -q --allow-empty -m "Second of two" -m "$body"

rm -f "$corpus"/fuzz_diff_parser/git-*
n=0
for range in "start changed" "changed removed" "start main"; do
  for path in $(g diff --name-only -M $range); do
    n=$((n + 1))
    g diff -M --binary $range -- "$path" > "$corpus/fuzz_diff_parser/git-$n.diff" || true
  done
done
g diff -M start changed -- numbers.txt counted.txt > "$corpus/fuzz_diff_parser/git-rename.diff"
g diff start changed -- café.txt > "$corpus/fuzz_diff_parser/git-quoted-name.diff"
g diff -M -U0 start changed -- main.c > "$corpus/fuzz_diff_parser/git-unified0.diff"
g diff -M start changed -- blob.bin > "$corpus/fuzz_diff_parser/git-binary-plain.diff"
find "$corpus/fuzz_diff_parser" -name 'git-*' -empty -delete

rm -f "$corpus"/fuzz_commit_header/git-*
for rev in $(g rev-list --all); do
  parents=$(g rev-list --parents -n 1 "$rev" | wc -w)
  g cat-file commit "$rev" > "$corpus/fuzz_commit_header/git-$((parents - 1))-parents-${rev:0:8}"
done

# --- loose objects as git writes them, whole and cut short ------------------------------------------
rm -f "$corpus"/fuzz_loose_object/git-*
mkdir -p "$corpus/fuzz_loose_object"
for spec in start start^{tree} start:main.c start:blob.bin changed:numbers.txt; do
  id=$(g rev-parse "$spec" 2>/dev/null) || continue
  file="$work/repo/.git/objects/${id:0:2}/${id:2}"
  [ -f "$file" ] || continue
  type=$(g cat-file -t "$id")
  cp "$file" "$corpus/fuzz_loose_object/git-$type-${id:0:8}"
  size=$(stat -c %s "$file")
  head -c $((size / 2)) "$file" > "$corpus/fuzz_loose_object/git-$type-${id:0:8}-cut"
done

# --- pack indexes: commits only, so the seeds stay small; once whole, once with deltas ----------
rm -f "$corpus"/fuzz_pack_reader/git-*
pack_seed() {  # pack_seed NAME PACK-OPTIONS...: the target's input is a little-endian index length,
  local name=$1; shift  # the index, then the pack
  local base
  base=$(g rev-list --all | g pack-objects -q "$@" "$work/pack-$name")
  python3 - "$work/pack-$name-$base.idx" "$work/pack-$name-$base.pack" \
    "$corpus/fuzz_pack_reader/git-$name" <<'EOF'
import struct, sys
idx = open(sys.argv[1], 'rb').read()
pack = open(sys.argv[2], 'rb').read()
open(sys.argv[3], 'wb').write(struct.pack('<I', len(idx)) + idx + pack)
EOF
}
pack_seed commits --window=10 --depth=10

# --- known_hosts as ssh-keygen writes and hashes it ----------------------------------------------
rm -f "$corpus"/fuzz_known_hosts/ssh-keygen-*
# The fuzz target asks about this ed25519 key for git.example on ports 22 and 2222.
target_key="ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIPSOUtghTl+794W0ybxrplEWqgd1DsZ4Vyr1suVgDj4D"
for type in ed25519 ecdsa rsa; do
  ssh-keygen -q -t $type -N '' -C "host key" -f "$work/key-$type" $([ $type = rsa ] && echo -b 1024)
done
kh=$work/known_hosts
{
  echo "# written for the fuzz seeds"
  echo "[git.example]:2222,192.0.2.7 $target_key"
  echo "git.example $(cut -d' ' -f1,2 "$work/key-ed25519.pub")"
  echo "other.example,git.example $(cut -d' ' -f1,2 "$work/key-ecdsa.pub")"
  echo "*.example,!bad.example $(cat "$work/key-rsa.pub")"
  echo "@revoked [git.example]:2222 $(cut -d' ' -f1,2 "$work/key-ecdsa.pub")"
  echo "@cert-authority *.example $(cut -d' ' -f1,2 "$work/key-ed25519.pub")"
} > "$kh"
cp "$kh" "$corpus/fuzz_known_hosts/ssh-keygen-plain"
ssh-keygen -q -H -f "$kh" > /dev/null 2>&1
cp "$kh" "$corpus/fuzz_known_hosts/ssh-keygen-hashed"
ssh-keygen -q -R git.example -f "$kh" > /dev/null 2>&1
cp "$kh" "$corpus/fuzz_known_hosts/ssh-keygen-removed"

# --- WWW-Authenticate as lighttpd sends it ------------------------------------------------------
rm -f "$corpus"/fuzz_www_authenticate/lighttpd-*
mkdir -p "$work/www/private"
printf 'alice:secret\n' > "$work/users"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat > "$work/lighttpd.conf" <<EOF
server.document-root = "$work/www"
server.bind = "127.0.0.1"
server.port = $port
server.modules = ("mod_auth", "mod_authn_file")
auth.backend = "plain"
auth.backend.plain.userfile = "$work/users"
\$HTTP["url"] =~ "^/basic" { auth.require = ("" => ("method" => "basic", "realm" => "Git repositories", "require" => "valid-user")) }
\$HTTP["url"] =~ "^/digest" { auth.require = ("" => ("method" => "digest", "realm" => "git", "require" => "valid-user")) }
\$HTTP["url"] =~ "^/sha" { auth.require = ("" => ("method" => "digest", "algorithm" => "SHA-256", "realm" => "r", "require" => "valid-user")) }
EOF
lighttpd -D -f "$work/lighttpd.conf" &
lighttpd_pid=$!
for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$port/" && break; sleep 0.1; done
for path in basic digest sha; do
  curl -s -D - -o /dev/null "http://127.0.0.1:$port/$path/info/refs" \
    | sed -n 's/^[Ww][Ww][Ww]-[Aa]uthenticate: \(.*\)\r$/\1/p' | awk 'NR > 1 { printf ", " } { printf "%s", $0 }' \
    > "$corpus/fuzz_www_authenticate/lighttpd-$path"
done

# --- what git's own credential helpers answer ---------------------------------------------------
rm -f "$corpus"/fuzz_helper_output/git-*
printf 'https://alice:s%%C3%%A9cret@git.example\nhttps://bob@other.example\n' > "$work/creds"
printf 'protocol=https\nhost=git.example\n\n' \
  | git credential-store --file "$work/creds" get > "$corpus/fuzz_helper_output/git-credential-store"
printf 'protocol=https\nhost=git.example\n\n' \
  | git -c credential.helper="store --file $work/creds" credential fill \
  > "$corpus/fuzz_helper_output/git-credential-fill"

# --- source text for the lexers: the first byte picks the language (the target's token table) ---
rm -f "$corpus"/fuzz_syntax/repo-*
syntax_seed() {  # syntax_seed LANGUAGE-INDEX NAME FILE: the file's first 2000 bytes, whole lines
  { printf "\\$(printf '%03o' "$1")"; head -c 2000 "$3" | sed '$d'; } > "$corpus/fuzz_syntax/repo-$2"
}
syntax_seed 1 cpp "$root/src/core/words.hpp"
syntax_seed 3 py "$root/tests/peers/http_fault_server.py"
syntax_seed 8 sh "$root/scripts/install-deps.sh"
syntax_seed 13 md "$root/README.md"
syntax_seed 16 makefile "$root/Makefile"

echo "seeds written to $corpus"
