#!/usr/bin/env bash
# Test of scripts/check_sm_nids on small source trees: on the violating tree
# it must fail and report exactly the lines marked VIOLATION (the facade's own
# files and non-product folders stay unreported); the clean tree must pass;
# a missing root is a usage error.
# Usage: check_sm_nids_test.sh CHECKER FIXTURES_DIR
set -uo pipefail

checker="$1"
fixtures="$2"
failed=0
fail() { echo "FAIL: $*"; failed=1; }

expected="$(cd "$fixtures/violating" && grep -rn 'VIOLATION' --exclude='*.txt' . |
  grep -v 'each line marked VIOLATION' | cut -d: -f1,2 | sed 's|^\./||' | sort -u)"
output="$("$checker" "$fixtures/violating" 2>/dev/null)"
rc=$?
[[ $rc -eq 1 ]] || fail "violating tree: exit status $rc, want 1"
actual="$(printf '%s\n' "$output" | cut -d: -f1,2 | sort -u)"
if [[ "$actual" != "$expected" ]]; then
  fail "violating tree: reported lines differ from the marked ones"
  diff <(printf '%s\n' "$expected") <(printf '%s\n' "$actual") | sed 's/^/  /'
fi
# Two calls on one line are two reports.
count="$(printf '%s\n' "$output" | grep -c '^crypto/sm/sm2/bad.cc:11:')"
[[ "$count" -eq 2 ]] || fail "two calls on one line gave $count reports, want 2"

output="$("$checker" "$fixtures/clean" 2>&1)"
rc=$?
[[ $rc -eq 0 ]] || { fail "clean tree: exit status $rc, want 0"; printf '%s\n' "$output"; }

"$checker" "$fixtures/no-such-tree" >/dev/null 2>&1
rc=$?
[[ $rc -eq 2 ]] || fail "missing root: exit status $rc, want 2"

[[ $failed -eq 0 ]] && echo "check_sm_nids fixtures: ok"
exit $failed
