# The Debian package: `cmake --build build --target package` runs CPack's DEB
# generator on what `cmake --install` puts (cmake/Install.cmake) and this file
# adds, and writes build/lullaway_1.0.0-1_<arch>.deb.
#
# Besides the program, the host, the platform library and the desktop files,
# the package carries:
#   share/metainfo/org.korva.Lullaway.metainfo.xml   for software centres
#   share/man/man1/{lullaway,bdeskbar-host}.1.gz     the manual pages
#   share/doc/lullaway/{copyright,changelog.Debian.gz}
#
# Its Depends come from the binaries (dpkg-shlibdeps), plus a font for the
# windows' text, which no binary names.
include_guard(GLOBAL)
include(GNUInstallDirs)

set(LW_PACKAGE_MAINTAINER "The Lullaway team <lullaway@korva.org>"
    CACHE STRING "Maintainer of the Debian package")

# Manual pages and the changelog are installed compressed, as Debian's policy
# asks: gzip -9 without a name or a time stamp, so that the package is the
# same from one build to the next.
find_program(LW_GZIP gzip REQUIRED)
set(_lw_compressed)
function(lw_compress source output)
  add_custom_command(
    OUTPUT ${output}
    COMMAND sh -c "\"$1\" -9nc \"$2\" > \"$3\"" sh ${LW_GZIP} ${source} ${output}
    DEPENDS ${source}
    COMMENT "Compressing ${source}"
    VERBATIM)
  set(_lw_compressed ${_lw_compressed} ${output} PARENT_SCOPE)
endfunction()

set(_lw_package_dir ${CMAKE_BINARY_DIR}/data/package)
file(MAKE_DIRECTORY ${_lw_package_dir})
lw_compress(${PROJECT_SOURCE_DIR}/data/man/lullaway.1 ${_lw_package_dir}/lullaway.1.gz)
lw_compress(${PROJECT_SOURCE_DIR}/data/man/bdeskbar-host.1 ${_lw_package_dir}/bdeskbar-host.1.gz)
lw_compress(${PROJECT_SOURCE_DIR}/data/debian/changelog ${_lw_package_dir}/changelog.Debian.gz)
add_custom_target(lullaway-package-files ALL DEPENDS ${_lw_compressed})

install(FILES ${PROJECT_SOURCE_DIR}/data/org.korva.Lullaway.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${_lw_package_dir}/lullaway.1.gz ${_lw_package_dir}/bdeskbar-host.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/data/debian/copyright ${_lw_package_dir}/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/lullaway)

# Folders made by the install are 0755 whatever the umask of the build.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                                GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lullaway)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Lullaway team")
set(CPACK_PACKAGE_CONTACT ${LW_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "break reminder that sits in the system tray")
# The extended description, in lines that fit an 80-column terminal.
set(CPACK_PACKAGE_DESCRIPTION
    "\
Lullaway makes its user rest at regular intervals and keeps daily working
time within a limit. It shows a small icon in the system tray and runs
three countdowns: a Micro Pause (by default every 10 minutes, for 2
minutes), a Rest Break (every 30 minutes, for 10 minutes) and a Daily
Limit on working time (8 hours, off by default). When a pause or a break
falls due, it can ask first, then shows a countdown window that closes by
itself. When the daily limit runs out, it can offer to shut the machine
down. A tabbed settings window, opened from the icon's menu, edits every
interval, length and option.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${LW_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://korva.org/lullaway/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation2 | fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The platform library lies in the loader's path: the package says which
# version of it the binaries of other packages would need (shlibs), and
# has the loader's cache remade through dpkg's ldconfig trigger.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/data/debian/triggers)

include(CPack)
