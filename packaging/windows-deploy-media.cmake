# Install-time step on Windows (see windows.cmake): GStreamer's plugins and ffmpeg.exe with the DLLs they
# load. Variables from the install(CODE) before it: kavrel_vcpkg_root, kavrel_program_dir,
# kavrel_gst_plugins_dir.
set(prefix "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")

# vcpkg's gstreamer port keeps its plugins in plugins/gstreamer (older ports: lib/gstreamer-1.0).
file(GLOB plugins "${kavrel_vcpkg_root}/plugins/gstreamer/*.dll")
if(NOT plugins)
  file(GLOB plugins "${kavrel_vcpkg_root}/lib/gstreamer-1.0/*.dll")
endif()
if(NOT plugins)
  message(FATAL_ERROR "no GStreamer plugins in ${kavrel_vcpkg_root}/plugins/gstreamer")
endif()
set(ffmpeg "${kavrel_vcpkg_root}/tools/ffmpeg/ffmpeg.exe")
if(NOT EXISTS "${ffmpeg}")
  message(FATAL_ERROR "${ffmpeg} is missing: vcpkg's ffmpeg port needs its \"ffmpeg\" feature")
endif()

file(INSTALL ${plugins} DESTINATION "${prefix}/${kavrel_gst_plugins_dir}")
file(INSTALL "${ffmpeg}" DESTINATION "${prefix}/${kavrel_program_dir}")

file(GET_RUNTIME_DEPENDENCIES
  EXECUTABLES "${ffmpeg}"
  LIBRARIES ${plugins}
  RESOLVED_DEPENDENCIES_VAR dlls
  UNRESOLVED_DEPENDENCIES_VAR missing
  DIRECTORIES "${kavrel_vcpkg_root}/bin"
  PRE_EXCLUDE_REGEXES [[api-ms-.*]] [[ext-ms-.*]]
  POST_EXCLUDE_REGEXES [[.*[/\\][Ss][Yy][Ss][Tt][Ee][Mm]32[/\\].*]])
if(missing)
  message(WARNING "DLLs not found for GStreamer plugins or ffmpeg.exe: ${missing}")
endif()
file(INSTALL ${dlls} DESTINATION "${prefix}/${kavrel_program_dir}")
