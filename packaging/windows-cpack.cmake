# The Windows installer "KavrelPTZ.exe" (NSIS): the name the update archive carries it under. One registry
# key and one folder for every version, so a newer installer replaces the old installation.
set(CPACK_GENERATOR NSIS)
set(CPACK_PACKAGE_NAME Kavrel-PTZ)
set(CPACK_PACKAGE_FILE_NAME KavrelPTZ)
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY Kavrel-PTZ)
# A 64-bit program: the 64-bit Program Files, not NSIS's default 32-bit one.
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_PACKAGE_NAME "Kavrel-PTZ")
set(CPACK_NSIS_DISPLAY_NAME "Kavrel-PTZ ${PROJECT_VERSION}")
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
set(CPACK_NSIS_IGNORE_LICENSE_PAGE ON)
set(CPACK_NSIS_MANIFEST_DPI_AWARE ON)
file(TO_NATIVE_PATH "${KAVREL_DATA_DIR}/48.ico" kavrel_installer_icon)
set(CPACK_NSIS_MUI_ICON "${kavrel_installer_icon}")
set(CPACK_NSIS_MUI_UNIICON "${kavrel_installer_icon}")
# Shortcuts (start menu, desktop) and the finish page start the launcher at the top of the folder.
set(CPACK_NSIS_EXECUTABLES_DIRECTORY .)
set(CPACK_PACKAGE_EXECUTABLES Kavrel-PTZ Kavrel-PTZ)
# CPack's own desktop link needs the PATH options page; this one is always made (and removed with the rest).
set(CPACK_NSIS_CREATE_ICONS_EXTRA [[CreateShortCut '$DESKTOP\Kavrel-PTZ.lnk' '$INSTDIR\Kavrel-PTZ.exe']])
set(CPACK_NSIS_DELETE_ICONS_EXTRA [[Delete '$DESKTOP\Kavrel-PTZ.lnk']])
set(CPACK_NSIS_INSTALLED_ICON_NAME Kavrel-PTZ.exe)
set(CPACK_NSIS_MUI_FINISHPAGE_RUN Kavrel-PTZ.exe)
