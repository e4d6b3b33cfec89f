# Linux desktop integration: the menu entry, its icon in every size the icon file holds, a manual page, and the
# package's copyright and change log where Debian's tools look for them.
find_program(KAVREL_GZIP gzip REQUIRED)
set(kavrel_assets_run ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen $<TARGET_FILE:kavrel-assets>)
set(kavrel_generated ${CMAKE_CURRENT_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${kavrel_generated})

set(kavrel_icon_sizes 16 24 32 48 64 128 256)
set(kavrel_desktop_files "")
foreach(size IN LISTS kavrel_icon_sizes)
  set(png ${kavrel_generated}/icons/${size}x${size}/kavrel-ptz.png)
  add_custom_command(
    OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${kavrel_generated}/icons/${size}x${size}
    COMMAND ${kavrel_assets_run} icon-png ${size} ${png}
    DEPENDS kavrel-assets
    COMMENT "Drawing the ${size} px desktop icon"
    VERBATIM)
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps COMPONENT Runtime)
  list(APPEND kavrel_desktop_files ${png})
endforeach()

# Debian wants both gzip-compressed, without a time stamp in the header.
function(kavrel_gzip source output)
  add_custom_command(
    OUTPUT ${output}
    COMMAND sh -c "\"$1\" -9nc < \"$2\" > \"$3\"" gzip ${KAVREL_GZIP} ${source} ${output}
    DEPENDS ${source}
    VERBATIM)
endfunction()
kavrel_gzip(${CMAKE_CURRENT_SOURCE_DIR}/linux/kavrel-ptz.1 ${kavrel_generated}/kavrel-ptz.1.gz)
string(TIMESTAMP KAVREL_RELEASE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(linux/changelog.in ${kavrel_generated}/changelog @ONLY)
kavrel_gzip(${kavrel_generated}/changelog ${kavrel_generated}/changelog.gz)
list(APPEND kavrel_desktop_files ${kavrel_generated}/kavrel-ptz.1.gz ${kavrel_generated}/changelog.gz)

add_custom_target(kavrel_desktop_files ALL DEPENDS ${kavrel_desktop_files})

install(FILES linux/kavrel-ptz.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT Runtime)
install(FILES ${kavrel_generated}/kavrel-ptz.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT Runtime)
install(FILES linux/copyright ${kavrel_generated}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kavrel-ptz COMPONENT Runtime)
