# Shared part of the MinGW-w64 toolchain files. The including file sets
# MINGW_ARCH (x86_64 or x86), MINGW_TRIPLE (x86_64-w64-mingw32 or
# i686-w64-mingw32) and MINGW_WINE (the Wine loader that runs programs of that
# architecture).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${MINGW_ARCH})

# The posix thread model compilers; either model would do for this program,
# which starts no threads.
set(CMAKE_C_COMPILER ${MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Executables and DLLs carry the C and C++ runtimes inside them: nothing of
# MinGW has to be shipped beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Test programs run under Wine, in a private prefix inside the build tree so
# that nothing outside it is touched and nothing is asked interactively.
set(CMAKE_CROSSCOMPILING_EMULATOR
    env WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix WINEDEBUG=-all "WINEDLLOVERRIDES=mscoree,mshtml="
    ${MINGW_WINE})

# Header-only libraries of the build machine that the cross build may use.
set(nlohmann_json_DIR ${CMAKE_CURRENT_LIST_DIR}/host-packages/nlohmann_json CACHE PATH "")
