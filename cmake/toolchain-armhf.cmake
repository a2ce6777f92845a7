# Cross build for the device: 32-bit ARM, hard float (Debian armhf), with
# Debian's cross compilers and the :armhf development packages (multiarch).
# Test programs run under qemu-user; see scripts/cross-test.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(FB_CROSS_TRIPLE arm-linux-gnueabihf)
set(CMAKE_C_COMPILER ${FB_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${FB_CROSS_TRIPLE}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${FB_CROSS_TRIPLE})

# The device's libc has a 64-bit time_t and file offsets.
set(CMAKE_C_FLAGS_INIT "-D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64")
set(CMAKE_CXX_FLAGS_INIT "-D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64")

# Libraries, headers and CMake packages of the target only; programs of the host.
set(CMAKE_FIND_ROOT_PATH /usr/${FB_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/${FB_CROSS_TRIPLE}/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# ctest runs the test programs through the emulator, and programs those
# tests start run through binfmt_misc (scripts/cross-test registers it). Both
# take the loader and libraries from the :armhf packages (libc6, libstdc++6),
# not from the cross compiler's own copy under /usr/${FB_CROSS_TRIPLE}: with
# that prefix the loader mixes the two glibc builds and threads crash.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm)
