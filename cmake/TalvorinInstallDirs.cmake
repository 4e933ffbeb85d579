# Where an installed tree keeps things (GNUInstallDirs), known before the targets are defined
# because the programs' library search is compiled with the private library folder's place.
include(GNUInstallDirs)

# libkobri.so and libobx_interface.so are plug-ins the programs load by name, not a public ABI:
# they live in a folder of their own, found relative to the programs' folder.
set(TALVORIN_PRIVATE_LIBDIR "lib/talvorin" CACHE STRING
    "Folder (relative to the install prefix) for libkobri.so and libobx_interface.so")
set(TALVORIN_UDEV_DIR "lib/udev" CACHE STRING
    "udev's folder (relative to the install prefix): rules.d and helper programs")
file(RELATIVE_PATH TALVORIN_PRIVATE_LIBDIR_FROM_BINDIR
    "/prefix/${CMAKE_INSTALL_BINDIR}" "/prefix/${TALVORIN_PRIVATE_LIBDIR}")
