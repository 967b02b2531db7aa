# Cross-build of the native modules for 64-bit Windows.
# The -posix compiler has the posix thread model (std::mutex, std::thread);
# the default alternative's win32 model lacks them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One self-contained .exe per program: no MinGW runtime DLLs to ship or to find under Wine.
# GCC 12's C++23 headers make std::type_info::operator== inline, while MinGW's
# static libstdc++ still carries an out-of-line copy: both definitions are the
# same function, so the linker may keep either.
set(CMAKE_EXE_LINKER_FLAGS_INIT
    "-static -static-libgcc -static-libstdc++ -Wl,--allow-multiple-definition")

# Wine runs the test programs; scripts/test gives it a private prefix. Their
# output reaches CTest through files (cmake/wine-test-output): a Wine process
# that outlives a test program would otherwise hold CTest's pipe open.
find_program(VELTRA_WINE NAMES wine wine64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-test-output ${VELTRA_WINE})
