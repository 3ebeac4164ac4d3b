# Cross-builds for a 64-bit Raspberry Pi OS or Debian arm64 (Pi 3, 4, 5):
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(IC9100_TRIPLE aarch64-linux-gnu)
set(IC9100_DEB_ARCH arm64)
set(IC9100_QEMU_NAME qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
