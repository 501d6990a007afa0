#!/usr/bin/env bash
# Test of cmake/check_layering.cmake on a small tree (check_layering_fixtures):
# it must fail and report exactly the lines marked VIOLATION, each as
# file:line; own-folder includes, declared dependencies, angle-bracket and
# non-repository includes stay unreported.
# Usage: check_layering_test.sh CMAKE CHECKER FIXTURES_DIR
set -uo pipefail

cmake="$1"
checker="$2"
fixtures="$(cd "$3" && pwd)"
failed=0
fail() { echo "FAIL: $*"; failed=1; }

expected="$(cd "$fixtures/tree" && grep -rn '// VIOLATION' . | cut -d: -f1,2 | sed 's|^\./||' | sort -u)"
output="$("$cmake" -DTABLE="$fixtures/table.cmake" -DSOURCE_DIR="$fixtures/tree" -P "$checker" 2>&1)"
rc=$?
[[ $rc -ne 0 ]] || fail "violating tree: exit status 0"
actual="$(printf '%s\n' "$output" | grep -E '^[a-z/_]+\.(h|cc):[0-9]+: ' | cut -d: -f1,2 | sort -u)"
if [[ "$actual" != "$expected" ]]; then
  fail "reported lines differ from the marked ones"
  diff <(printf '%s\n' "$expected") <(printf '%s\n' "$actual") | sed 's/^/  /'
  printf '%s\n' "$output" | sed 's/^/  | /'
fi
# The report names the library the header belongs to and the one missing it.
printf '%s\n' "$output" | grep -q '^upper/tool.cc:2: "lower/lower.h" belongs to lower_lib, which upper_tool does not link$' ||
  fail "the report does not name both libraries"

[[ $failed -eq 0 ]] && echo "check_layering fixtures: ok"
exit $failed
