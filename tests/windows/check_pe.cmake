# Checks a Windows executable or DLL: built for the expected architecture, and
# importing only DLLs that every Windows installation has (no MinGW runtime
# DLL has to be shipped beside it).
#   cmake -DOBJDUMP=... -DFILE=... -DFORMAT=pei-x86-64|pei-i386 -P check_pe.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${OBJDUMP} -p ${FILE} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} cannot read ${FILE}")
endif()
if(NOT dump MATCHES "file format ${FORMAT}")
  message(FATAL_ERROR "${FILE} is not of format ${FORMAT}")
endif()
string(REGEX MATCHALL "DLL Name: [^\r\n]+" imports "${dump}")
set(system_dlls kernel32.dll msvcrt.dll user32.dll advapi32.dll)
foreach(line IN LISTS imports)
  string(REPLACE "DLL Name: " "" dll "${line}")
  string(TOLOWER "${dll}" dll_lower)
  if(NOT dll_lower IN_LIST system_dlls AND NOT dll_lower MATCHES "^api-ms-win-")
    message(FATAL_ERROR "${FILE} imports ${dll}, which Windows does not provide")
  endif()
endforeach()
message(STATUS "${FILE}: ${FORMAT}, imports: ${imports}")
