# Cross-builds for a 32-bit Raspberry Pi OS or Debian armhf (Pi 2 and up):
#   cmake -S . -B build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/arm-linux-gnueabihf.cmake
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(IC9100_TRIPLE arm-linux-gnueabihf)
set(IC9100_DEB_ARCH armhf)
set(IC9100_QEMU_NAME qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
