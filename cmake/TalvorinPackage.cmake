# Install rules (GNUInstallDirs layout) and the .deb packages through CPack:
#   talvorin-tools   the two programs, their command lines, the device libraries, udev rule,
#                    desktop entries, AppStream metainfo, icons, man pages
#   talvorin-devsim  the device emulator
# Targets that a build does not have (the programs without TALVORIN_GUI, command lines not
# written yet) are left out, together with their man pages and desktop files.

set(TALVORIN_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The programs search the private library folder relative to their own folder.
target_compile_definitions(platform PRIVATE
    TALVORIN_PRIVATE_LIBDIR_FROM_BINDIR="${TALVORIN_PRIVATE_LIBDIR_FROM_BINDIR}")

# Man pages and changelog are installed gzipped (-n: no name or time stamp, so the package
# builds the same twice).
set(TALVORIN_GZ_DIR ${CMAKE_BINARY_DIR}/packaging)
set(TALVORIN_GZ_FILES)
function(talvorin_gzip source output)
    add_custom_command(OUTPUT ${TALVORIN_GZ_DIR}/${output}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${TALVORIN_GZ_DIR}
        COMMAND sh -c "gzip -9n -c \"$0\" > \"$1\"" ${source} ${TALVORIN_GZ_DIR}/${output}
        DEPENDS ${source}
        VERBATIM)
    set(TALVORIN_GZ_FILES ${TALVORIN_GZ_FILES} ${TALVORIN_GZ_DIR}/${output} PARENT_SCOPE)
endfunction()

# A program with its man page and, for a dialog program, its desktop entry, metainfo and icon.
function(talvorin_install_program target component)
    cmake_parse_arguments(P "" "APP_ID;ICON" "" ${ARGN})
    if(NOT TARGET ${target})
        return()
    endif()
    install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${component})
    talvorin_gzip(${TALVORIN_PACKAGING_DIR}/man/${target}.1 man/${target}.1.gz)
    install(FILES ${TALVORIN_GZ_DIR}/man/${target}.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
    if(P_APP_ID)
        install(FILES ${TALVORIN_PACKAGING_DIR}/desktop/${P_APP_ID}.desktop
            DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT ${component})
        install(FILES ${TALVORIN_PACKAGING_DIR}/desktop/${P_APP_ID}.metainfo.xml
            DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT ${component})
        file(GLOB sizes RELATIVE ${TALVORIN_PACKAGING_DIR}/icons/hicolor
            ${TALVORIN_PACKAGING_DIR}/icons/hicolor/*)
        foreach(size ${sizes})
            install(FILES ${TALVORIN_PACKAGING_DIR}/icons/hicolor/${size}/${P_ICON}.png
                DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}/apps
                COMPONENT ${component})
        endforeach()
        install(FILES ${TALVORIN_PACKAGING_DIR}/icons/${P_ICON}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/64x64/apps COMPONENT ${component})
    endif()
    set(TALVORIN_GZ_FILES ${TALVORIN_GZ_FILES} PARENT_SCOPE)
endfunction()

talvorin_install_program(quillmount tools APP_ID hr.talvorin.Quillmount ICON quillmount)
talvorin_install_program(meshwarden tools APP_ID hr.talvorin.Meshwarden ICON meshwarden)
talvorin_install_program(quillmount-cli tools)
talvorin_install_program(meshwarden-cli tools)
talvorin_install_program(talvorin-devsim devsim)

# libobx_interface.so finds libkobri.so beside it through its RUNPATH $ORIGIN (and so does
# dpkg-shlibdeps).
install(TARGETS kobri obx_interface
    LIBRARY DESTINATION ${TALVORIN_PRIVATE_LIBDIR} COMPONENT tools)

install(FILES ${TALVORIN_PACKAGING_DIR}/udev/70-talvorin-obx.rules
    DESTINATION ${TALVORIN_UDEV_DIR}/rules.d COMPONENT tools)
install(PROGRAMS ${TALVORIN_PACKAGING_DIR}/udev/talvorin-obx-match
    DESTINATION ${TALVORIN_UDEV_DIR} COMPONENT tools)

# The shared service record's server side: schema, migrations and the README that sets one up.
install(DIRECTORY ${TALVORIN_PACKAGING_DIR}/record-server/
    DESTINATION ${CMAKE_INSTALL_DATADIR}/talvorin/record-server COMPONENT tools)

talvorin_gzip(${TALVORIN_PACKAGING_DIR}/debian/changelog changelog.Debian.gz)
foreach(package talvorin-tools talvorin-devsim)
    if(package STREQUAL talvorin-tools)
        set(component tools)
    else()
        set(component devsim)
    endif()
    install(FILES ${TALVORIN_PACKAGING_DIR}/debian/copyright ${TALVORIN_GZ_DIR}/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
    if(EXISTS ${TALVORIN_PACKAGING_DIR}/debian/${package}.lintian-overrides)
        install(FILES ${TALVORIN_PACKAGING_DIR}/debian/${package}.lintian-overrides
            DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME ${package}
            COMPONENT ${component})
    endif()
endforeach()
add_custom_target(talvorin_packaging_files ALL DEPENDS ${TALVORIN_GZ_FILES})

# What the package ships binds every symbol at load (Debian's hardening "bindnow"); sanitizer
# builds are left as they are.
if(TALVORIN_SANITIZE STREQUAL "")
    foreach(target quillmount meshwarden quillmount-cli meshwarden-cli talvorin-devsim kobri
                   obx_interface)
        if(TARGET ${target})
            target_link_options(${target} PRIVATE -Wl,-z,now)
        endif()
    endforeach()
endif()

# The udev rule's matching against recorded sysfs trees.
add_test(NAME packaging_udev_match
    COMMAND ${TALVORIN_PACKAGING_DIR}/tests/udev_match_test.sh ${TALVORIN_PACKAGING_DIR}/udev)

# The .deb packages: cpack -G DEB in the build folder (packaging/check-package.sh does it and
# checks the result).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME talvorin)
set(CPACK_PACKAGE_VENDOR "Talvorin")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Talvorin service tools <service-tools@talvorin.hr>")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL tools devsim)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME talvorin-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
# Qt's platform plug-ins are loaded at run time, so the library scan cannot see them.
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_TOOLS_PACKAGE_RECOMMENDS "fonts-liberation2, qt6-translations-l10n, udev")
set(CPACK_DEBIAN_TOOLS_PACKAGE_SUGGESTS "talvorin-devsim")
set(CPACK_DEBIAN_TOOLS_PACKAGE_CONTROL_EXTRA
    "${TALVORIN_PACKAGING_DIR}/debian/postinst;${TALVORIN_PACKAGING_DIR}/debian/postrm")
set(CPACK_DEBIAN_TOOLS_DESCRIPTION "service tools for the Talvorin fiscal cash register
Tools a service technician uses with the Talvorin fiscal cash-register
device attached over USB, in English and Croatian:
 - Quillmount (quillmount, quillmount-cli), the certificate loader: loads
   the client certificate, its key, the root certificate, the taxpayer's
   OIB and the fiscalization service URL into the device and proves by
   read-back that the device holds them;
 - Meshwarden (meshwarden, meshwarden-cli), the WiFi configurator of the
   device's WiFi module.
The package includes the device's link driver and a udev rule that lets
the user at the seat use the device without root.")

set(CPACK_DEBIAN_DEVSIM_PACKAGE_NAME talvorin-devsim)
set(CPACK_DEBIAN_DEVSIM_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_DEVSIM_DESCRIPTION "emulator of the Talvorin fiscal cash-register device
talvorin-devsim emulates the Talvorin fiscal cash-register device with its
WiFi module and exports it over USB/IP on the loopback interface, with
fault injection (delays, lost and corrupted frames, failing commands,
detach). The Talvorin service tools (package talvorin-tools) reach it
through the environment variable KOBRI_USB; with the kernel's vhci-hcd
module, usbip attach makes it an ordinary USB device.")

include(CPack)
