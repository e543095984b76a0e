# Cross build for 64-bit Windows with Debian's MinGW-w64 in its POSIX thread model
# (g++-mingw-w64-x86-64-posix: std::thread, mutex and condition_variable from winpthreads).
# OpenSSL comes from OPENSSL_ROOT_DIR (scripts/build-windows builds it from Debian's source
# package). Boost is headers only, the same files for every system: a folder that links to it
# alone stands in for /usr/include, whose C library headers must never be seen by MinGW's
# compiler.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(dulma_shared_headers ${CMAKE_BINARY_DIR}/shared-headers)
foreach(library boost)
  if(NOT EXISTS ${dulma_shared_headers}/include/${library})
    file(MAKE_DIRECTORY ${dulma_shared_headers}/include)
    file(CREATE_LINK /usr/include/${library} ${dulma_shared_headers}/include/${library} SYMBOLIC)
  endif()
endforeach()

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${dulma_shared_headers} ${OPENSSL_ROOT_DIR})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
