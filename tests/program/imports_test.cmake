# The Windows program needs nothing but the DLLs that every Windows has: it is copied to a
# computer alone, so a DLL of the cross compiler's (libstdc++-6, libgcc_s_seh-1,
# libwinpthread-1) or of a library it links would keep it from starting there.
#
#   cmake -DPROGRAM=<the .exe> -DOBJDUMP=<x86_64-w64-mingw32-objdump> -P imports_test.cmake
#
# Reads the import table that objdump shows and fails naming each DLL that is not allowed.
cmake_minimum_required(VERSION 3.25)
set(allowed
  advapi32 bcrypt comctl32 comdlg32 crypt32 gdi32 kernel32 msvcrt ntdll ole32 oleaut32 psapi
  rpcrt4 secur32 shell32 shlwapi user32 userenv version ws2_32)

execute_process(COMMAND ${OBJDUMP} -p ${PROGRAM}
                OUTPUT_VARIABLE headers RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${PROGRAM} failed (${status})")
endif()
string(REGEX MATCHALL "DLL Name: [^\r\n]+" imports "${headers}")
if(NOT imports)
  message(FATAL_ERROR "${PROGRAM} shows no imported DLL: not a Windows program?")
endif()
set(refused)
foreach(line IN LISTS imports)
  string(REGEX REPLACE "DLL Name: (.+)\\.[dD][lL][lL]$" "\\1" dll "${line}")
  string(TOLOWER "${dll}" dll_lower)
  message(STATUS "imports ${dll}.dll")
  if(NOT dll_lower IN_LIST allowed)
    list(APPEND refused "${dll}.dll")
  endif()
endforeach()
if(refused)
  message(FATAL_ERROR "${PROGRAM} needs DLLs that Windows does not have: ${refused}")
endif()
