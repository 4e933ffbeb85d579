# Debian's own version check of the headers the Windows build takes.
include(/usr/share/cmake/nlohmann_json/nlohmann_jsonConfigVersion.cmake)
