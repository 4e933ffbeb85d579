# Debian's own version check of the headers the Windows build takes.
include(/usr/share/cmake/CLI11/CLI11ConfigVersion.cmake)
