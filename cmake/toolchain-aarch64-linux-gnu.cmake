# Cross build for 64-bit ARM Linux with Debian's cross compiler (g++-aarch64-linux-gnu).
# Libraries come from the arm64 packages installed through multiarch (libssl-dev:arm64),
# which Debian puts under /usr/lib/aarch64-linux-gnu. Boost and RapidJSON are headers only,
# the same files for every architecture: those in /usr/include serve, and the cross compiler
# takes its architecture's own headers from /usr/include/aarch64-linux-gnu first.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# CMake then looks in /usr/lib/aarch64-linux-gnu, never in the machine's own
# /usr/lib/x86_64-linux-gnu.
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

# pkg-config answers for the target's .pc files, not the machine's (FindOpenSSL takes its hints
# from it).
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# What this tree builds runs here through the emulator (ctest, try_run).
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static)
