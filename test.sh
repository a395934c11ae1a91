#!/usr/bin/env bash
# Installs what is missing, builds the test flavour (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every test; then builds the libFuzzer
# targets with clang and runs each over its seed corpus and for a short while.
set -euo pipefail
cd "$(dirname "$0")"

# Every line of build-packages.txt (the test build's packages are marked
# "test"), and the Debian packages each test folder's fixtures and peers
# need, one a line, in tests/<folder>/packages.txt.
tools/install_packages.sh build-packages.txt tests/*/packages.txt

jobs=$(nproc)
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQV_SANITIZE=ON
cmake --build build/test -j"$jobs"
# Every test runs once: each fixture waits for its peer by a probe with a
# deadline, so a failure is a fault, never a peer that was not ready.
ctest --test-dir build/test -j"$jobs" --output-on-failure --timeout 600

# Fuzzing: every fuzz/<Name>Fuzz.cpp runs once over each file of
# fuzz/corpus/<Name>Fuzz/, then fuzzes for QV_FUZZ_SECONDS (10); the targets
# run side by side. A crash, leak, timeout or memory blow-up fails the run;
# the input that caused it is kept in build/fuzz/findings/.
fuzz_seconds=${QV_FUZZ_SECONDS:-10}
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_FLAGS_DEBUG="-g -O1" -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
  -DQV_FUZZ=ON -DQV_SANITIZE=ON -DQV_TESTS=OFF -DQV_BENCH=OFF
cmake --build build/fuzz -j"$jobs"
rm -rf build/fuzz/findings build/fuzz/runs
mkdir -p build/fuzz/findings build/fuzz/runs/no-seeds
run_fuzzer() {
  local exe=$1 name seeds work log
  name=$(basename "$exe")
  name=${name#fuzz_}
  seeds=fuzz/corpus/$name
  work=build/fuzz/runs/$name
  log=build/fuzz/runs/$name.log
  mkdir -p "$work"
  [ -d "$seeds" ] || seeds=build/fuzz/runs/no-seeds
  local flags=(-timeout=30 -rss_limit_mb=2048 -artifact_prefix="build/fuzz/findings/$name-")
  if ( "$exe" "${flags[@]}" -runs=0 "$work" "$seeds" &&
       "$exe" "${flags[@]}" -max_total_time="$fuzz_seconds" "$work" "$seeds" ) > "$log" 2>&1; then
    echo "fuzz $name: ok"
  else
    echo "fuzz $name: FAILED"
    tail -n 40 "$log"
    return 1
  fi
}
export -f run_fuzzer
export fuzz_seconds
fuzz_start=$SECONDS
if ! ls build/fuzz/fuzz/fuzz_* | xargs -P "$jobs" -I{} bash -c 'run_fuzzer "$1"' _ {}; then
  echo "fuzzing found failures; the inputs are in build/fuzz/findings/" >&2
  exit 1
fi
echo "fuzzing: $(ls build/fuzz/fuzz/fuzz_* | wc -l) targets in $((SECONDS - fuzz_start)) s"
