#!/usr/bin/env bash
# Rewrites the translation template src/config/po/vantolux.pot from the sources and brings the nine catalogues in
# step with it: new texts enter untranslated, texts no longer used leave, nothing is matched fuzzily, and each
# catalogue keeps its three-line header. Run it after adding or changing a user text, then translate the new entries
# (the catalogue check names them).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
po="$root/src/config/po"
bash "$root/scripts/po-template.sh" "$root" > "$po/vantolux.pot"
quiet() { grep -v "escape sequence" >&2 || true; }
for f in "$po"/*.po; do
  code=$(sed -n 's/^"Language: \(.*\)\\n"$/\1/p' "$f")
  msgmerge --quiet --no-fuzzy-matching --no-wrap --sort-output "$f" "$po/vantolux.pot" -o "$f.merged" 2> >(quiet)
  msgattrib --no-obsolete --no-wrap "$f.merged" -o "$f.kept" 2> >(quiet)
  {
    printf 'msgid ""\nmsgstr ""\n"Content-Type: text/plain; charset=UTF-8\\n"\n"Language: %s\\n"\n"Project-Id-Version: Vantolux\\n"\n' "$code"
    # Everything after the header entry (its first blank line).
    awk 'body { print } /^$/ && !body { body = 1; print }' "$f.kept"
  } > "$f"
  rm -f "$f.merged" "$f.kept"
done
