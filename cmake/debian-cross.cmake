# What a cross-build for a Debian architecture needs once its triple is set
# (cmake/aarch64-linux-gnu.cmake, cmake/arm-linux-gnueabihf.cmake): Debian's
# cross compiler, the target's libraries from its multiarch packages
# (libc6:arm64, libfoo-dev:arm64, ...) in /usr/lib/<triple>, and qemu-user
# to run what was built, the tests included.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${IC9100_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${IC9100_TRIPLE}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${IC9100_TRIPLE})
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${IC9100_TRIPLE}/pkgconfig:/usr/share/pkgconfig)
# The target's dynamic loader and C library (with its gconv modules, which
# CP932 needs) are the multiarch ones, found under / as on the board.
find_program(IC9100_QEMU ${IC9100_QEMU_NAME})
if(IC9100_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${IC9100_QEMU} -L /)
endif()
