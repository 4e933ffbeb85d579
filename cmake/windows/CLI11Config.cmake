# CLI11 is header-only and the same on every system, so the Windows build takes Debian's headers;
# only that folder, copied into the build tree, not /usr/include, whose Linux headers must never
# reach the cross compiler.
if(NOT TARGET CLI11::CLI11)
    set(_talvorin_cli11_headers ${CMAKE_BINARY_DIR}/host-headers-cli11)
    file(COPY /usr/include/CLI DESTINATION ${_talvorin_cli11_headers})
    add_library(CLI11::CLI11 INTERFACE IMPORTED GLOBAL)
    set_target_properties(CLI11::CLI11 PROPERTIES
        INTERFACE_INCLUDE_DIRECTORIES ${_talvorin_cli11_headers})
endif()
set(CLI11_FOUND TRUE)
