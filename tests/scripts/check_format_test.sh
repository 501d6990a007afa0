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

messy='int  Sub(int a,int b){return a-b;}'

# A new tree $work/NAME holding the project's style, one formatted header and
# one formatted source.
make_tree() {
  tree="$work/$1"
  mkdir -p "$tree/src" "$tree/include"
  cp "$style" "$tree/.clang-format"
  printf '#ifndef A_H_\n#define A_H_\n\nint Add(int a, int b);\n\n#endif  // A_H_\n' >"$tree/include/a.h"
  printf '#include "include/a.h"\n\nint Add(int a, int b) { return a + b; }\n' >"$tree/src/a.cc"
}

# Runs the checker with ARGS... on $tree into $output and fails the test,
# labelled LABEL, unless it exits with WANT.
check() {
  local label="$1" want="$2" rc=0
  shift 2
  output="$("$checker" "$@" "$tree" 2>&1)" || rc=$?
  if [[ $rc -ne $want ]]; then
    fail "$label: exit status $rc, want $want"
    printf '%s\n' "$output" | sed 's/^/  /'
  fi
}

make_tree clean
check "formatted tree" 0

make_tree messy
printf '%s\n' "$messy" >"$tree/src/b.cc"
printf '#ifndef C_H_\n#define C_H_\nint Mul(int a,   int b);\n#endif  // C_H_\n' >"$tree/include/c.h"
# Not a C or C++ source: never looked at.
printf '%s\n' "$messy" >"$tree/src/notes.txt"
check "messy tree" 1
reported="$(printf '%s\n' "$output" | sed -n 's/^check_format: not formatted: //p' | sort)"
want="$(printf 'include/c.h\nsrc/b.cc\n')"
[[ "$reported" == "$want" ]] || fail "messy tree: reported [$reported], want [$want]"
printf '%s\n' "$output" | grep -q '^+int Sub(int a, int b) { return a - b; }$' ||
  fail "messy tree: the change clang-format would make is not shown"
[[ "$(cat "$tree/src/b.cc")" == "$messy" ]] || fail "a check without --fix changed a file"

check "--fix" 0 --fix
[[ "$(cat "$tree/src/b.cc")" == "int Sub(int a, int b) { return a - b; }" ]] || fail "--fix: b.cc not reformatted"
[[ "$(cat "$tree/src/notes.txt")" == "$messy" ]] || fail "--fix touched a text file"
check "tree after --fix" 0

# A folder of deliberately laid out files opts out with its own style file.
make_tree optout
mkdir -p "$tree/fixtures"
printf 'DisableFormat: true\nSortIncludes: Never\n' >"$tree/fixtures/.clang-format"
printf '%s\n' "$messy" >"$tree/fixtures/odd.cc"
check "opted-out folder" 0

make_tree broken
printf 'BasedOnStyle: NoSuchStyle\n' >"$tree/.clang-format"
check "broken style file" 2

tree="$work/no-such-tree"
check "missing root" 2

[[ $failed -eq 0 ]] && echo "check_format cases: ok"
exit $failed
