#!/usr/bin/env bash
# Test of scripts/check_format on small trees made here (outside git, so
# every source below the root counts): a formatted tree passes; a tree with
# badly laid out files fails and names exactly those; --fix makes it pass; a
# folder whose .clang-format disables formatting is left as it is; a broken
# .clang-format and a missing root are errors, not passes.
# Usage: check_format_test.sh CHECKER STYLE_FILE
set -uo pipefail

checker="$1"
style="$2"
failed=0
fail() { echo "FAIL: $*"; failed=1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# A tree holding the project's style, one formatted header and one formatted
# source.
make_tree() {
  local dir="$1"
  mkdir -p "$dir/src" "$dir/include"
  cp "$style" "$dir/.clang-format"
  printf '#ifndef A_H_\n#define A_H_\n\nint Add(int a, int b);\n\n#endif  // A_H_\n' >"$dir/include/a.h"
  printf '#include "include/a.h"\n\nint Add(int a, int b) { return a + b; }\n' >"$dir/src/a.cc"
}

tree="$work/clean"
make_tree "$tree"
output="$("$checker" "$tree" 2>&1)"
rc=$?
[[ $rc -eq 0 ]] || { fail "formatted tree: exit status $rc, want 0"; printf '%s\n' "$output"; }

tree="$work/messy"
make_tree "$tree"
printf 'int  Sub(int a,int b){return a-b;}\n' >"$tree/src/b.cc"
printf '#ifndef C_H_\n#define C_H_\nint Mul(int a,   int b);\n#endif  // C_H_\n' >"$tree/include/c.h"
# Not a C or C++ source: never looked at.
printf 'int  Sub(int a,int b){return a-b;}\n' >"$tree/src/notes.txt"
output="$("$checker" "$tree" 2>&1)"
rc=$?
[[ $rc -eq 1 ]] || fail "messy tree: exit status $rc, want 1"
reported="$(printf '%s\n' "$output" | sed -n 's/^check_format: not formatted: //p' | sort)"
want="$(printf 'include/c.h\nsrc/b.cc\n')"
[[ "$reported" == "$want" ]] || fail "messy tree: reported [$reported], want [$want]"
printf '%s\n' "$output" | grep -q '^+int Sub(int a, int b) { return a - b; }$' ||
  fail "messy tree: the change clang-format would make is not shown"
cp "$tree/src/b.cc" "$work/b.before"
"$checker" "$tree" >/dev/null 2>&1
cmp -s "$tree/src/b.cc" "$work/b.before" || fail "a check without --fix changed a file"

output="$("$checker" --fix "$tree" 2>&1)"
rc=$?
[[ $rc -eq 0 ]] || { fail "--fix: exit status $rc, want 0"; printf '%s\n' "$output"; }
[[ "$(cat "$tree/src/b.cc")" == "int Sub(int a, int b) { return a - b; }" ]] || fail "--fix: b.cc not reformatted"
[[ "$(cat "$tree/src/notes.txt")" == "int  Sub(int a,int b){return a-b;}" ]] || fail "--fix touched a text file"
"$checker" "$tree" >/dev/null 2>&1 || fail "tree after --fix does not pass"

# A folder of deliberately laid out files opts out with its own style file.
tree="$work/optout"
make_tree "$tree"
mkdir -p "$tree/fixtures"
printf 'DisableFormat: true\nSortIncludes: Never\n' >"$tree/fixtures/.clang-format"
printf 'int  Sub(int a,int b){return a-b;}\n' >"$tree/fixtures/odd.cc"
output="$("$checker" "$tree" 2>&1)"
rc=$?
[[ $rc -eq 0 ]] || { fail "opted-out folder: exit status $rc, want 0"; printf '%s\n' "$output"; }

tree="$work/broken"
make_tree "$tree"
printf 'BasedOnStyle: NoSuchStyle\n' >"$tree/.clang-format"
"$checker" "$tree" >/dev/null 2>&1
rc=$?
[[ $rc -eq 2 ]] || fail "broken style file: exit status $rc, want 2"

"$checker" "$work/no-such-tree" >/dev/null 2>&1
rc=$?
[[ $rc -eq 2 ]] || fail "missing root: exit status $rc, want 2"

[[ $failed -eq 0 ]] && echo "check_format cases: ok"
exit $failed
