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
# MinGW has to be shipped beside them. Their headers carry no link time, so
# that the same sources link to the same bytes.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--no-insert-timestamp")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -Wl,--no-insert-timestamp")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -Wl,--no-insert-timestamp")

# Test programs run under Wine, in a private prefix inside the build tree so
# that nothing outside it is touched and nothing is asked interactively.
#
# They run with the address space laid out without randomisation. Wine's
# loader maps Windows' shared user data page at its fixed address 0x7ffe0000,
# and Debian's Wine reserves that range only after the kernel has placed the
# loader's heap, which with randomisation starts anywhere in the gigabyte
# above the loader (0x7d000000): about once in several thousand starts the
# heap covers the page, and the program ends with status 1 before it runs,
# printing nothing while Wine's messages are off ("failed to map the shared
# user data"). Without randomisation the heap starts right after the loader,
# every time. The setting is inherited by every process Wine starts. Where the
# system refuses it (some containers), the programs run as they are.
execute_process(COMMAND setarch -R true RESULT_VARIABLE dad_avaz_setarch_status OUTPUT_QUIET ERROR_QUIET)
if(dad_avaz_setarch_status EQUAL 0)
  set(dad_avaz_fixed_layout setarch -R)
else()
  set(dad_avaz_fixed_layout "")
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${dad_avaz_fixed_layout} env WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix WINEDEBUG=-all "WINEDLLOVERRIDES=mscoree,mshtml="
    ${MINGW_WINE})

# Header-only libraries of the build machine that the cross build may use.
set(nlohmann_json_DIR ${CMAKE_CURRENT_LIST_DIR}/host-packages/nlohmann_json CACHE PATH "")
