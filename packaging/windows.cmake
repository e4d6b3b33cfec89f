# Windows: everything the program needs travels in its folder, taken from the vcpkg tree that built it.
#   - the DLLs the program links (Qt, OpenCV, GStreamer, libcurl, pugixml, OpenSSL, libzip, their own
#     dependencies) and the MSVC runtime;
#   - Qt's plugins through Qt's deployment tool: the "windows" platform, the ICO and JPEG image formats;
#   - GStreamer's plugins (base, good, bad, libav) into bin/gstreamer-1.0, where the launcher points
#     GStreamer, with the DLLs they need;
#   - ffmpeg.exe beside the program, where the launcher's search path finds it.
# Written and reviewed, not built here: see the README's "Windows build".
if(NOT DEFINED VCPKG_INSTALLED_DIR OR NOT DEFINED VCPKG_TARGET_TRIPLET)
  message(FATAL_ERROR "The Windows build uses vcpkg's toolchain (the windows-msvc preset)")
endif()
set(kavrel_vcpkg_root ${VCPKG_INSTALLED_DIR}/${VCPKG_TARGET_TRIPLET})
set(kavrel_system_dll_filters
  PRE_EXCLUDE_REGEXES [[api-ms-.*]] [[ext-ms-.*]]
  POST_EXCLUDE_REGEXES [[.*[/\\][Ss][Yy][Ss][Tt][Ee][Mm]32[/\\].*]])

install(RUNTIME_DEPENDENCY_SET kavrel_runtime_dlls
  ${kavrel_system_dll_filters}
  DIRECTORIES ${kavrel_vcpkg_root}/bin
  RUNTIME DESTINATION ${KAVREL_INSTALL_PROGRAM_DIR} COMPONENT Runtime)

set(CMAKE_INSTALL_SYSTEM_RUNTIME_DESTINATION ${KAVREL_INSTALL_PROGRAM_DIR})
set(CMAKE_INSTALL_SYSTEM_RUNTIME_COMPONENT Runtime)
include(InstallRequiredSystemLibraries)

qt_generate_deploy_app_script(TARGET kavrel-ptz OUTPUT_SCRIPT kavrel_qt_deploy NO_TRANSLATIONS)
install(SCRIPT ${kavrel_qt_deploy} COMPONENT Runtime)

install(CODE "set(kavrel_vcpkg_root [[${kavrel_vcpkg_root}]])
set(kavrel_program_dir [[${KAVREL_INSTALL_PROGRAM_DIR}]])
set(kavrel_gst_plugins_dir [[${KAVREL_INSTALL_GST_PLUGINS_DIR}]])" COMPONENT Runtime)
install(SCRIPT windows-deploy-media.cmake COMPONENT Runtime)
