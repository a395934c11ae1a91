#!/usr/bin/env bash
# Builds the concurrency test once more with ThreadSanitizer, in a build tree
# of its own (only that program and what it links), and runs it: a data race
# or a lock-order inversion fails it.
#     tsan_check.sh <source dir> <build dir>
set -euo pipefail
src=$1
bin=$2
# Two runs of the suite in one build tree share this tree: one builds while
# the other waits.
mkdir -p "$(dirname "$bin")"
exec 9>"$bin.lock"
flock 9
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(dirname "$src")}
fi
cmake -S "$src" -B "$bin" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQV_SANITIZE=OFF -DQV_TSAN=ON -DQV_BENCH=OFF \
  "${launcher[@]}" > "$bin.configure.log" 2>&1 || { cat "$bin.configure.log"; exit 1; }
ninja -C "$bin" -j"${QV_TSAN_JOBS:-4}" test_net_OcspConcurrencyTest > "$bin.build.log" 2>&1 ||
  { tail -40 "$bin.build.log"; exit 1; }
TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1" "$bin/test_net_OcspConcurrencyTest"
