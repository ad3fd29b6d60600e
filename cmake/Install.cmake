# What `cmake --install` puts where a Linux desktop expects it:
#
#   bin/lullaway                         the program (both roles, one file)
#   bin/bdeskbar-host                    the tray host, next to the program,
#                                        where BDeskbar looks for it first
#   <libdir>/libbplatform.so.1           the platform library both link
#                                        (<libdir>: lib/<multiarch> under /usr)
#   share/applications/lullaway.desktop  the menu entry
#   share/icons/hicolor/SIZExSIZE/apps/lullaway.png
#                                        SIZE 16, 22, 24, 32, 48, 64, 128, 256
#   share/icons/hicolor/scalable/apps/lullaway.svg
#
# The icons are made at build time from the icons inside the program file
# (tools/desktopicons), so the two never differ: 16 is the hand-drawn 8-bit
# icon, the others and the scalable drawing are drawn from the icon's
# shapes (app/icons). The installed program
# and host find the library relative to their own place ($ORIGIN), so that
# an installed tree runs wherever its prefix is.
include_guard(GLOBAL)
include(GNUInstallDirs)

set(LW_DESKTOP_ICONS_DIR ${CMAKE_BINARY_DIR}/data/icons)
set(_lw_icon_files)
foreach(size 16 22 24 32 48 64 128 256)
  list(APPEND _lw_icon_files ${LW_DESKTOP_ICONS_DIR}/hicolor/${size}x${size}/apps/lullaway.png)
endforeach()
list(APPEND _lw_icon_files ${LW_DESKTOP_ICONS_DIR}/hicolor/scalable/apps/lullaway.svg)
add_custom_command(
  OUTPUT ${_lw_icon_files}
  COMMAND lw-desktop-icons $<TARGET_FILE:lullaway> lullaway ${LW_DESKTOP_ICONS_DIR}
  DEPENDS lw-desktop-icons lullaway
  COMMENT "Desktop icons of Lullaway"
  VERBATIM)
add_custom_target(lullaway-desktop-icons ALL DEPENDS ${_lw_icon_files})

file(RELATIVE_PATH _lw_bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
set_target_properties(lullaway bdeskbar-host PROPERTIES INSTALL_RPATH "$ORIGIN/${_lw_bin_to_lib}")

install(TARGETS bplatform LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_SKIP)
install(TARGETS lullaway
        LIBRARY DESTINATION ${CMAKE_INSTALL_BINDIR}
                PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                            WORLD_READ WORLD_EXECUTE)
install(TARGETS bdeskbar-host RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/data/lullaway.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(DIRECTORY ${LW_DESKTOP_ICONS_DIR}/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
