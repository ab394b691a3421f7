#!/bin/sh
# What the tests need (--matrix: and the portability matrix); see
# scripts/install-deps.sh, the script the README names.
[ $# -gt 0 ] || set -- --tests
exec sh "$(dirname "$0")/../scripts/install-deps.sh" "$@"
