# Sourced by the scripts that build: configure TREE [CMAKE ARGUMENTS...]
# configures one build tree, every compiler of it (g++, clang, MinGW, the
# cross compilers) through ccache. The cache is ccache's own, outside the
# clone (CCACHE_DIR, by default ~/.cache/ccache), and paths under the
# clone are hashed relative to it (CCACHE_BASEDIR, CCACHE_NOHASHDIR): a
# clone in another folder, CI's next run among them, hits what this one
# compiled. The launcher carries these settings into the tree, so that a
# `cmake --build` by hand uses them too.
configure() {
  local tree=$1
  shift
  cmake -S . -B "$tree" \
    "-DCMAKE_CXX_COMPILER_LAUNCHER=env;CCACHE_BASEDIR=$PWD;CCACHE_NOHASHDIR=1;ccache" "$@" >/dev/null
}
jobs=-j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"

# The sanitized tree, clang with AddressSanitizer and
# UndefinedBehaviorSanitizer: the whole suite runs in it (sanitize.sh
# asan) and the fuzz targets are built in it (fuzz.sh), one tree compiled
# once. Optimised as fuzzing wants, without NDEBUG.
configure_asan() {
  local san="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
  configure build-asan -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g" -DIC9100_FUZZ=ON \
    -DCMAKE_CXX_FLAGS="$san" -DCMAKE_EXE_LINKER_FLAGS="$san"
}
