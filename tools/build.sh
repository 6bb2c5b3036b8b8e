#!/usr/bin/env bash
# The two set-up commands of the README:
#   tools/build.sh install   dependencies, release build, bundle into ~/.vst3, demo render
#   tools/build.sh test      dependencies, build and run every test
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

bash tools/install-deps.sh

case "${1:-}" in
  install)
    cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DPT_BUILD_TESTS=OFF -DPT_BUILD_BENCH=OFF
    cmake --build build/release -j "$jobs"
    cmake --install build/release
    # The demo through the installed bundle, rendered by our test host: a generated
    # arpeggio through ptdemo's state, in which the fourteen lanes play in turn (one
    # pass of its 32-step loop, 32 seconds at 120 BPM).
    state=()
    if build/release/tools/ptdemo build/release/demo.state; then
      state=(--state build/release/demo.state)
    fi
    build/release/tools/pthost --plugin "$HOME/.vst3/Parvatone2.vst3" "${state[@]}" \
      --generate demo:32 --rate 48000 --tempo 120 --out build/release/demo.wav
    echo "Installed $HOME/.vst3/Parvatone2.vst3; demo render: build/release/demo.wav"
    ;;
  test)
    cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
    cmake --build build/test -j "$jobs"
    ctest --test-dir build/test -j "$jobs" --output-on-failure
    ;;
  *)
    echo "usage: tools/build.sh install|test" >&2
    exit 2
    ;;
esac
