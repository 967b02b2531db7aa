#!/usr/bin/env bash
# scripts/run in a copy of the scripts with stand-ins for the set-up, npm and
# cmake: it starts the built host, and ends non-zero with the reason when the
# build fails or leaves no host behind.
set -uo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/check.sh"

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
REPO="$WORK/repo"
BIN="$WORK/bin"
mkdir -p "$REPO/scripts" "$REPO/frontend" "$BIN"
cp "$HERE/../run" "$HERE/../lib.sh" "$REPO/scripts/"
printf '#!/bin/sh\nexit 0\n' >"$REPO/scripts/setup"
printf '#!/bin/sh\nexit 0\n' >"$BIN/npm"
# The stand-in cmake configures with VELTRA_BUILD_HOST from $HOST_OPTION and
# builds a host that says so, or fails as $BUILD_FAILS says.
cat >"$BIN/cmake" <<'EOF'
#!/usr/bin/env bash
case "$1" in
  -S)
    build=$4
    mkdir -p "$build"
    echo "VELTRA_BUILD_HOST:BOOL=$HOST_OPTION" >"$build/CMakeCache.txt"
    ;;
  --build)
    if [ -n "${BUILD_FAILS:-}" ]; then
      echo "$BUILD_FAILS" >&2
      exit 1
    fi
    if grep -q 'VELTRA_BUILD_HOST:BOOL=ON' "$2/CMakeCache.txt"; then
      mkdir -p "$2/native/app/host"
      printf '#!/bin/sh\necho "host started with $*"\n' >"$2/native/app/host/veltramonde"
      chmod +x "$2/native/app/host/veltramonde"
    fi
    ;;
esac
EOF
chmod +x "$REPO/scripts/setup" "$BIN/npm" "$BIN/cmake"

# run_script <VELTRA_BUILD_HOST> <build error or ''>: sets status and output.
run_script() {
  rm -rf "$REPO/build"
  output=$(PATH="$BIN:$PATH" DISPLAY=:99 HOST_OPTION=$1 BUILD_FAILS=$2 "$REPO/scripts/run" --flag 2>&1)
  status=$?
}

run_script ON ''
expect_equal 'a built host is started with the arguments' 0 "$status"
case "$output" in
  *'host started with --flag'*) pass 'the host ran' ;;
  *) fail 'the host ran' "$output" ;;
esac

run_script OFF ''
if [ "$status" -ne 0 ]; then pass 'no host built: non-zero'; else fail 'no host built: non-zero' "$output"; fi
case "$output" in
  *'VELTRA_BUILD_HOST:BOOL=OFF'*) pass 'no host built: the reason is shown' ;;
  *) fail 'no host built: the reason is shown' "$output" ;;
esac

run_script ON 'ninja: build stopped: subcommand failed.'
if [ "$status" -ne 0 ]; then pass 'a failed build: non-zero'; else fail 'a failed build: non-zero' "$output"; fi
case "$output" in
  *'ninja: build stopped: subcommand failed.'*) pass "a failed build: the build's error is shown" ;;
  *) fail "a failed build: the build's error is shown" "$output" ;;
esac

checks_done
