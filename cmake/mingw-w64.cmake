# Cross-builds the Windows (x64) plug-in and zeb.exe with Debian's MinGW-w64
# compiler, the POSIX threads flavour (g++-mingw-w64-x86-64-posix), whose
# std::thread and std::mutex the batch host uses. The C and C++ runtimes are
# linked in statically (see ZEB_WINDOWS_STATIC_RUNTIME in CMakeLists.txt):
# the DLL and zeb.exe need no MinGW DLL beside them, only Windows' own.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(_zeb_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_zeb_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_zeb_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${_zeb_mingw}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${_zeb_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
