# nlohmann/json is header-only and the same on every system, so the Windows build takes Debian's
# headers; only that folder, copied into the build tree, not /usr/include, whose Linux headers
# must never reach the cross compiler.
if(NOT TARGET nlohmann_json::nlohmann_json)
    set(_talvorin_json_headers ${CMAKE_BINARY_DIR}/host-headers)
    file(COPY /usr/include/nlohmann DESTINATION ${_talvorin_json_headers})
    add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
    set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
        INTERFACE_INCLUDE_DIRECTORIES ${_talvorin_json_headers})
endif()
set(nlohmann_json_FOUND TRUE)
