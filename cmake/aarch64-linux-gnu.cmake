# Cross-compiles for 64-bit ARM Linux (a Raspberry Pi, an arm64 server) with Debian's own
# cross toolchain (crossbuild-essential-arm64) against Debian's arm64 libraries, installed
# beside the machine's own by multiarch (dpkg --add-architecture arm64). Qt's build tools
# (moc, rcc) are the machine's own: QT_HOST_PATH. Programs built here run under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64)
# pkg-config for arm64's libraries (the avahi client's): Debian's wrapper for the triplet.
set(PKG_CONFIG_EXECUTABLE aarch64-linux-gnu-pkg-config)
