# Cross compilation for 64-bit Windows with Debian's mingw-w64 (posix threads), for the core and
# its tests alone: the same as for the whole editor, but linked statically.
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-qt.cmake)
# The programs need no DLL of the compiler's beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
