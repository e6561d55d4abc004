#!/usr/bin/env bash
# Runs every end-to-end case of tests/golden/ with the tool under valgrind, through
# run_golden.sh and a wrapper that stands in for the tool. A memory error, a leak
# of any kind or an uninitialised read makes the wrapper end with status 99 and
# valgrind write to standard error, and so fails the case.
#
#   valgrind_golden.sh TOOL TESTS-FOLDER
set -euo pipefail

tool=$(realpath "$1")
tests=$(realpath "$2")
command -v valgrind > /dev/null || { echo "valgrind is not installed"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
wrapper=$work/kestrum-under-valgrind
cat > "$wrapper" << EOF
#!/bin/sh
exec valgrind -q --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=all \\
  --show-leak-kinds=all "$tool" "\$@"
EOF
chmod +x "$wrapper"

failed=()
for case_dir in "$tests"/golden/*/; do
  name=$(basename "$case_dir")
  if bash "$tests/run_golden.sh" "$wrapper" "$case_dir"; then
    echo "clean: $name"
  else
    echo "FAIL: $name"
    failed+=("$name")
  fi
done
if (( ${#failed[@]} )); then
  echo "failed under valgrind: ${failed[*]}"
  exit 1
fi
