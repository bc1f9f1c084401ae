#!/usr/bin/env bash
# The sanitizer and fuzzing jobs of the continuous integration (.ci/run calls
# this after ./test.sh). Each job has its own core-only build tree, built by
# clang through ccache, with only the targets it runs:
#   asan  the core library, tools and core tests with AddressSanitizer and
#         UndefinedBehaviorSanitizer; every core test runs (ctest).
#   tsan  the test folders that hold concurrency suites, with ThreadSanitizer;
#         only those suites run (see tsan_suite below).
#   fuzz  every libFuzzer target of fuzz/: first the inputs kept in
#         fuzz/regressions/<target>/, then a short fuzzing run from the seeds in
#         fuzz/corpus/<target>/. A crash, leak or time-out fails the job; its
#         input is copied to fuzz/regressions/<target>/ and printed (base64) so
#         it can be committed.
# Any sanitizer report fails the job; all jobs run, then the script fails if
# any did.
#
# Usage: scripts/ci-extra.sh [asan] [tsan] [fuzz]     (no argument: all three)
# Environment:
#   LUMARO_CI_BUILD_ROOT  where build-asan, build-tsan and build-fuzz go
#                         (default: the repository)
#   LUMARO_FUZZ_SECONDS   fuzzing time per target (default 20)
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD
export CCACHE_BASEDIR=$src
root=${LUMARO_CI_BUILD_ROOT:-$src}
jobs=$(nproc)
fuzz_seconds=${LUMARO_FUZZ_SECONDS:-20}
suppressions=$src/scripts/sanitizers

selected=("$@")
[ ${#selected[@]} -gt 0 ] || selected=(asan tsan fuzz)

export CC=clang CXX=clang++
generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
launcher=()
command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)

# Readable stacks need the symbolizer of the same LLVM.
for s in llvm-symbolizer llvm-symbolizer-14 /usr/lib/llvm-14/bin/llvm-symbolizer; do
  if command -v "$s" >/dev/null 2>&1; then
    export ASAN_SYMBOLIZER_PATH=$(command -v "$s") TSAN_SYMBOLIZER_PATH=$(command -v "$s")
    break
  fi
done

export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1:check_initialization_order=1:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="halt_on_error=1:abort_on_error=1:print_stacktrace=1:report_error_type=1:suppressions=$suppressions/ubsan.supp"
export LSAN_OPTIONS="suppressions=$suppressions/lsan.supp:print_suppressions=0"
export TSAN_OPTIONS="halt_on_error=1:abort_on_error=1:second_deadlock_stack=1:suppressions=$suppressions/tsan.supp:print_suppressions=0"
# Core tests never need a display; keep Qt from looking for one.
export QT_QPA_PLATFORM=offscreen

# Debug keeps Qt's own assertions on (an index out of range stops in Qt before
# it becomes a silent read); -O1 keeps the sanitized tests fast enough.
configure() {
  local dir=$1
  shift
  mkdir -p "$dir"
  cmake -S "$src" -B "$dir" "${generator[@]}" "${launcher[@]}" \
    -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O1" -DCMAKE_C_FLAGS_DEBUG="-g1 -O1" \
    -DLUMARO_CORE_ONLY=ON -DLUMARO_BUILD_BENCH=OFF "$@" >"$dir.configure.log" 2>&1 \
    || { cat "$dir.configure.log"; return 1; }
}

job_asan() {
  local dir=$root/build-asan
  configure "$dir" -DLUMARO_SANITIZE=address
  cmake --build "$dir" --parallel "$jobs"
  (cd "$dir" && ctest --output-on-failure --timeout 600 -j "$jobs")
}

# A suite takes part in the ThreadSanitizer job when its name contains
# "Concurrency" or "Thread" (EPGBufferConcurrency, DownloadManagerConcurrency,
# QuentaConcurrency, TorvixThreadTest, PlayerServerConcurrency, ...): the
# suites that drive a class's own threads. Only folders that hold such a suite
# are built (the player's folder as its core-only server test).
tsan_suite='[A-Za-z0-9_]*(Concurrency|Thread)[A-Za-z0-9_]*'
tsan_filter='*Concurrency*.*:*Thread*.*'

job_tsan() {
  local dir=$root/build-tsan folder targets=() failed=0
  for folder in platform core data services tools media; do
    if grep -qsE "^(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\(\s*($tsan_suite)\s*," tests/$folder/*.cpp; then
      targets+=("test_$folder")
    fi
  done
  if [ ${#targets[@]} -eq 0 ]; then
    echo "tsan: no concurrency suites found"
    return 0
  fi
  configure "$dir" -DLUMARO_SANITIZE=thread
  cmake --build "$dir" --parallel "$jobs" --target "${targets[@]}"
  # Run under a fixed address layout: ThreadSanitizer of clang 14 cannot map its
  # shadow memory with the larger address randomisation of newer kernels.
  local norandom=()
  setarch "$(uname -m)" -R true >/dev/null 2>&1 && norandom=(setarch "$(uname -m)" -R)
  for t in "${targets[@]}"; do
    echo "tsan: $t --gtest_filter=$tsan_filter"
    timeout 1200 "${norandom[@]}" "$dir/tests/$t" --gtest_filter="$tsan_filter" || failed=1
  done
  return $failed
}

# Runs one fuzz target: its regressions, then fuzzing. Output goes to a log
# file so that two targets can run side by side; the status is the result.
fuzz_one() {
  local dir=$1 t=$2
  local exe=$dir/fuzz/fuzz_$t log=$dir/fuzz-logs/$t.log
  local work=$dir/fuzz-work/$t artifacts=$dir/fuzz-artifacts/$t
  local seeds=$src/fuzz/corpus/$t regressions=$src/fuzz/regressions/$t dict=$src/fuzz/dict/$t.dict
  rm -rf "$artifacts"
  mkdir -p "$work" "$artifacts"
  : >"$log"
  local common=(-timeout=10 -rss_limit_mb=2048 -artifact_prefix="$artifacts/")
  if compgen -G "$regressions/*" >/dev/null; then
    echo "== replaying $regressions" >>"$log"
    if ! "$exe" "${common[@]}" "$regressions"/* >>"$log" 2>&1; then
      echo "== a kept regression input fails again" >>"$log"
      return 1
    fi
  fi
  local args=("${common[@]}" -max_total_time="$fuzz_seconds" -print_final_stats=1)
  [ -f "$dict" ] && args+=(-dict="$dict")
  local corpora=("$work")
  [ -d "$seeds" ] && corpora+=("$seeds")
  echo "== fuzzing for ${fuzz_seconds}s" >>"$log"
  "$exe" "${args[@]}" "${corpora[@]}" >>"$log" 2>&1
}

job_fuzz() {
  local dir=$root/build-fuzz
  configure "$dir" -DLUMARO_SANITIZE=address -DLUMARO_BUILD_TESTS=OFF -DLUMARO_BUILD_FUZZ=ON
  cmake --build "$dir" --parallel "$jobs" --target fuzz_all
  mkdir -p "$dir/fuzz-logs" "$dir/fuzz-status"
  rm -f "$dir/fuzz-status"/*
  local targets t
  mapfile -t targets < <(grep -v '^$' "$dir/fuzz/targets.txt")
  # One fuzzer per core: they are single-threaded.
  local running=0
  for t in "${targets[@]}"; do
    if [ "$running" -ge "$jobs" ]; then
      wait -n || true
      running=$((running - 1))
    fi
    (if fuzz_one "$dir" "$t"; then echo ok; else echo failed; fi >"$dir/fuzz-status/$t") &
    running=$((running + 1))
  done
  wait

  local failed=0 f name
  for t in "${targets[@]}"; do
    if [ "$(cat "$dir/fuzz-status/$t")" = ok ]; then
      echo "fuzz: $t ok ($(grep -Eo 'stat::number_of_executed_units: [0-9]+' "$dir/fuzz-logs/$t.log" | grep -Eo '[0-9]+$' || echo 0) runs)"
      continue
    fi
    failed=1
    echo "fuzz: $t FAILED; log:"
    tail -n 80 "$dir/fuzz-logs/$t.log"
    mkdir -p "$src/fuzz/regressions/$t"
    for f in "$dir/fuzz-artifacts/$t"/*; do
      [ -f "$f" ] || continue
      name=$(basename "$f")
      cp "$f" "$src/fuzz/regressions/$t/$name"
      echo "fuzz: reproducer kept as fuzz/regressions/$t/$name ($(stat -c %s "$f") bytes); commit it. base64:"
      base64 "$f"
    done
  done
  return $failed
}

status=0
summary=()
for job in "${selected[@]}"; do
  case $job in
    asan | tsan | fuzz) ;;
    *) echo "unknown job: $job (asan, tsan, fuzz)" >&2; exit 2 ;;
  esac
  echo "==================== $job"
  start=$SECONDS
  # In a subshell of its own so that "set -e" holds inside the job (it would
  # be ignored in the condition of an "if") and a failed job does not stop
  # the others.
  set +e
  (set -e; "job_$job")
  rc=$?
  set -e
  if [ $rc -eq 0 ]; then result=passed; else result=FAILED; status=1; fi
  summary+=("$job $result in $((SECONDS - start)) s")
done
echo "==================== summary"
printf '%s\n' "${summary[@]}"
exit $status
