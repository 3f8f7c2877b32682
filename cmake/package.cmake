# What an installation holds, and the two Debian packages made from it (cpack, or
# ./velmora.sh package):
#   velmora      the station: bin/velmora, its private libraries in lib/<triplet>/velmora
#                (through the program's RUNPATH), share/velmora/language (and res/ once the
#                source has one), the desktop entry, the icon in the hicolor sizes, the
#                AppStream metadata and the man page;
#   velmora-sim  the simulated peers: camsim and its tools, factory-sim, the simulated LAN
#                and the private CUPS, with man pages made from their help texts.
# Every install rule of the project lives here, except the program's and the language files'
# (src/cli, src/app); a rule elsewhere without a COMPONENT goes into the velmora package.
include(GNUInstallDirs)

# The version is the release date (2025.3.5 is 2025-03-05).
set(VELMORA_RELEASE_DATE "${PROJECT_VERSION_MAJOR}")
foreach(part ${PROJECT_VERSION_MINOR} ${PROJECT_VERSION_PATCH})
  if(part LESS 10)
    set(part "0${part}")
  endif()
  string(APPEND VELMORA_RELEASE_DATE "-${part}")
endforeach()

set(pkg_src ${PROJECT_SOURCE_DIR}/packaging)
set(pkg_out ${PROJECT_BINARY_DIR}/packaging)

# --- velmora -----------------------------------------------------------------------------

if(TARGET velmora)
  # Relative, so that an installation under any prefix finds its own libraries.
  set_target_properties(velmora PROPERTIES INSTALL_RPATH "$ORIGIN/../${VELMORA_PRIVATE_LIBDIR}")
endif()
foreach(lib netsdk)
  if(TARGET ${lib})
    install(TARGETS ${lib} LIBRARY DESTINATION ${VELMORA_PRIVATE_LIBDIR} COMPONENT velmora)
  endif()
endforeach()
if(IS_DIRECTORY ${PROJECT_SOURCE_DIR}/res)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/res/ DESTINATION share/velmora/res COMPONENT velmora)
endif()
# The window's images, drawn by `velmora images` when the program is built.
if(TARGET velmora)
  install(DIRECTORY ${PROJECT_BINARY_DIR}/res/UIResEx DESTINATION share/velmora/res COMPONENT velmora)
endif()

install(FILES ${pkg_src}/velmora.desktop DESTINATION share/applications COMPONENT velmora)
configure_file(${pkg_src}/cn.velmora.station.metainfo.xml ${pkg_out}/cn.velmora.station.metainfo.xml @ONLY)
install(FILES ${pkg_out}/cn.velmora.station.metainfo.xml DESTINATION share/metainfo COMPONENT velmora)

# The icon is drawn once as SVG; the fixed sizes a menu asks for are rendered from it.
install(FILES ${pkg_src}/velmora.svg DESTINATION share/icons/hicolor/scalable/apps COMPONENT velmora)
find_program(RSVG_CONVERT rsvg-convert)
if(RSVG_CONVERT)
  set(icon_outputs)
  foreach(size 16 24 32 48 64 128 256)
    set(png ${pkg_out}/icons/${size}x${size}/velmora.png)
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${pkg_out}/icons/${size}x${size}
      COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} ${pkg_src}/velmora.svg -o ${png}
      DEPENDS ${pkg_src}/velmora.svg VERBATIM)
    list(APPEND icon_outputs ${png})
    install(FILES ${png} DESTINATION share/icons/hicolor/${size}x${size}/apps COMPONENT velmora)
  endforeach()
  add_custom_target(velmora_icons ALL DEPENDS ${icon_outputs})
else()
  message(WARNING "rsvg-convert (librsvg2-bin) not found: the packages get only the scalable icon")
endif()

# Man page and documents, compressed as Debian keeps them.
configure_file(${pkg_src}/velmora.1 ${pkg_out}/velmora.1 @ONLY)
add_custom_command(OUTPUT ${pkg_out}/velmora.1.gz
  COMMAND gzip -9n -c ${pkg_out}/velmora.1 > ${pkg_out}/velmora.1.gz
  DEPENDS ${pkg_out}/velmora.1 VERBATIM)
# The package's own changelog (a native package: changelog.gz), dated when it is built
# (SOURCE_DATE_EPOCH, when set, for a reproducible package).
string(TIMESTAMP VELMORA_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(doc_outputs ${pkg_out}/velmora.1.gz)
foreach(component velmora sim)
  set(package ${component})
  if(component STREQUAL "sim")
    set(package velmora-sim)
  endif()
  configure_file(${pkg_src}/changelog.in ${pkg_out}/${package}/changelog @ONLY)
  add_custom_command(OUTPUT ${pkg_out}/${package}/changelog.gz
    COMMAND gzip -9n -c ${pkg_out}/${package}/changelog > ${pkg_out}/${package}/changelog.gz
    DEPENDS ${pkg_out}/${package}/changelog VERBATIM)
  list(APPEND doc_outputs ${pkg_out}/${package}/changelog.gz)
  install(FILES ${pkg_src}/copyright ${pkg_out}/${package}/changelog.gz DESTINATION share/doc/${package}
          COMPONENT ${component})
endforeach()
add_custom_target(velmora_docs ALL DEPENDS ${doc_outputs})
install(FILES ${pkg_out}/velmora.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT velmora)
install(FILES ${PROJECT_SOURCE_DIR}/docs/deployment.md ${PROJECT_SOURCE_DIR}/docs/line-store.md
        DESTINATION share/doc/velmora COMPONENT velmora)

# --- velmora-sim --------------------------------------------------------------------------

foreach(program camsim camsim-snapshot factory-sim)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION bin COMPONENT sim)
  endif()
endforeach()
# Their man pages are their --help texts.
set(sim_man_outputs)
# name, summary, exit statuses ("0 text/1 text").
foreach(entry "camsim|simulated network cameras for the Velmora station|0 stopped by SIGINT or SIGTERM/1 a profile, socket or image could not be read or made/2 a wrong command line"
              "camsim-snapshot|a picture of a camsim camera's live video as a PNG file|0 written/1 the picture could not be encoded, decoded or written/2 a wrong command line"
              "factory-sim|a stand-in for the factory server of the Velmora station|0 stopped by SIGINT or SIGTERM/1 the database could not be opened or the port not listened on/2 a wrong command line"
              "velmora-lan|a simulated LAN of network namespaces for the Velmora station's tests|0 done/1 a step failed (ip, a namespace, a command run with exec)/2 a wrong command line"
              "velmora-cups-sandbox|a private CUPS with a label queue that writes PDF files|0 done/1 cupsd is missing or did not start/2 a wrong command line")
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 name)
  list(GET entry 1 summary)
  list(GET entry 2 exit_codes)
  string(REPLACE "/" "|" exit_codes "${exit_codes}")
  string(REGEX REPLACE "^velmora-" "" script ${name})
  set(script_flag)
  if(EXISTS ${PROJECT_SOURCE_DIR}/scripts/${script})
    set(program ${PROJECT_SOURCE_DIR}/scripts/${script})
    set(depends ${program})
    set(script_flag -DSCRIPT=1)
  elseif(TARGET ${name})
    set(program $<TARGET_FILE:${name}>)
    set(depends ${name})
  else()
    continue()
  endif()
  set(page ${pkg_out}/man/${name}.1)
  add_custom_command(OUTPUT ${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${pkg_out}/man
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=${program} -DNAME=${name} -DSUMMARY=${summary} -DEXIT=${exit_codes} ${script_flag}
            -DVERSION=${PROJECT_VERSION} -DOUT=${page} -P ${PROJECT_SOURCE_DIR}/cmake/help_to_man.cmake
    COMMAND gzip -9n -f ${page}
    DEPENDS ${depends} ${PROJECT_SOURCE_DIR}/cmake/help_to_man.cmake VERBATIM)
  list(APPEND sim_man_outputs ${page}.gz)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT sim)
endforeach()
add_custom_target(velmora_sim_man ALL DEPENDS ${sim_man_outputs})

install(DIRECTORY ${PROJECT_SOURCE_DIR}/sim/camsim/profiles/ DESTINATION share/velmora-sim/profiles
        COMPONENT sim FILES_MATCHING PATTERN "*.profile")
# The scripts keep their names behind a velmora- prefix on the PATH.
foreach(script lan cups-sandbox)
  if(EXISTS ${PROJECT_SOURCE_DIR}/scripts/${script})
    install(PROGRAMS ${PROJECT_SOURCE_DIR}/scripts/${script} DESTINATION bin RENAME velmora-${script}
            COMPONENT sim)
  endif()
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/docs/protocol.md ${PROJECT_SOURCE_DIR}/docs/factory-api.md
        DESTINATION share/doc/velmora-sim COMPONENT sim)

# Everything the packages hold, so that packing builds only that (not every test).
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
add_custom_target(velmora_packaged)
foreach(t velmora netsdk camsim camsim-snapshot factory-sim velmora_language velmora_icons velmora_docs
          velmora_sim_man)
  if(TARGET ${t})
    add_dependencies(velmora_packaged ${t})
  endif()
endforeach()

# --- packages -----------------------------------------------------------------------------

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Velmora")
set(CPACK_PACKAGE_CONTACT "Velmora station developers <station@velmora.cn>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL velmora sim)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "http://app.velmora.cn/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libnetsdk is ours and private: dpkg-shlibdeps finds it in the build tree, not in a package.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/lib)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_VELMORA_PACKAGE_NAME velmora)
set(CPACK_DEBIAN_VELMORA_PACKAGE_SECTION electronics)
# The label texts are Chinese; the window needs a Qt platform plugin (xcb), which the Qt
# libraries only recommend; printing goes to the CUPS default printer.
set(CPACK_DEBIAN_VELMORA_PACKAGE_DEPENDS "fonts-wqy-microhei, qt6-qpa-plugins")
set(CPACK_DEBIAN_VELMORA_PACKAGE_RECOMMENDS "cups, cups-client")
# The first line is the summary; cpack indents the others.
set(CPACK_COMPONENT_VELMORA_DESCRIPTION "factory test station for network cameras
Velmora runs at the end of a camera production line: it finds the cameras on
the line's network, tests each one as its test template describes, reports
passed cameras to the factory server and prints their product labels.")

set(CPACK_DEBIAN_SIM_PACKAGE_NAME velmora-sim)
set(CPACK_DEBIAN_SIM_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_SIM_PACKAGE_RECOMMENDS "iproute2, iputils-ping")
set(CPACK_COMPONENT_SIM_DESCRIPTION "simulated cameras and factory server for the Velmora station
camsim simulates network cameras that speak the station's camera protocol
(discovery, login, commands, live H.264 video, firmware upgrade); factory-sim
stands in for the factory server. velmora-lan builds a small LAN of network
namespaces for tests.")

include(CPack)
