# Install rules: the filter where CUPS looks for filters, the PPD where
# cups-driverd finds it (so `lpinfo -m` lists the model), the table directory
# the filter reads and the filter's man page; as the optional component
# "emulator-backend", the printer emulator as a program and as a CUPS
# backend, with their man pages and the emulator's README; and, as the
# optional component "printer-app", the printer application, its man page
# and its systemd unit.
#
# The CUPS directories are absolute system paths taken from cups-config (or
# pkg-config on systems that have a cups.pc), so they do not move with
# CMAKE_INSTALL_PREFIX; DESTDIR still stages them:
#   DESTDIR=/tmp/stage cmake --install build

# A pkg-config variable of a package (a directory CUPS, systemd or udev keeps
# its files in), or the fallback where pkg-config or the package is missing.
function(v93m_pkg_config_variable out package variable fallback)
  set(value "")
  find_program(V93M_PKG_CONFIG pkg-config)
  if(V93M_PKG_CONFIG)
    execute_process(COMMAND ${V93M_PKG_CONFIG} --variable=${variable} ${package}
                    OUTPUT_VARIABLE value OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE rc ERROR_QUIET)
    if(NOT rc EQUAL 0)
      set(value "")
    endif()
  endif()
  if(value STREQUAL "")
    set(value ${fallback})
  endif()
  set(${out} ${value} PARENT_SCOPE)
endfunction()

function(v93m_cups_dir out cups_config_flag pkg_config_var fallback)
  set(value "")
  find_program(V93M_CUPS_CONFIG cups-config)
  if(V93M_CUPS_CONFIG)
    execute_process(COMMAND ${V93M_CUPS_CONFIG} ${cups_config_flag}
                    OUTPUT_VARIABLE value OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE rc ERROR_QUIET)
    if(NOT rc EQUAL 0)
      set(value "")
    endif()
  endif()
  if(value STREQUAL "")
    v93m_pkg_config_variable(value cups ${pkg_config_var} ${fallback})
  endif()
  set(${out} ${value} PARENT_SCOPE)
endfunction()

v93m_cups_dir(v93m_serverbin --serverbin cups_serverbin /usr/lib/cups)
v93m_cups_dir(v93m_datadir --datadir cups_datadir /usr/share/cups)

set(V93M_CUPS_SERVERBIN ${v93m_serverbin} CACHE PATH "CUPS server binary directory (filter/ and backend/ live here)")
set(V93M_PPD_DIR ${v93m_datadir}/model/V93m CACHE PATH "Where the PPD is installed (a directory cups-driverd scans)")
set(V93M_TABLE_INSTALL_DIR /usr/share/Quorvane/tables/V93m CACHE PATH "The filter's colour and heating table directory")

# cupsd runs a filter only when it is owned by root and not writable by group
# or others; installing as root gives the ownership, these the mode.
set(v93m_exec_permissions
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

if(TARGET rastertoV93m)
  install(TARGETS rastertoV93m
          RUNTIME DESTINATION ${V93M_CUPS_SERVERBIN}/filter
          PERMISSIONS ${v93m_exec_permissions}
          COMPONENT driver)
else()
  message(WARNING "No rastertoV93m target: the filter will not be installed")
endif()

# The command filter the PPD names for maintenance command jobs.
if(TARGET commandtoV93m)
  install(TARGETS commandtoV93m
          RUNTIME DESTINATION ${V93M_CUPS_SERVERBIN}/filter
          PERMISSIONS ${v93m_exec_permissions}
          COMPONENT driver)
endif()

install(FILES ${V93M_PPD}
        DESTINATION ${V93M_PPD_DIR}
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
        COMPONENT driver)

# Debian's cups package updates the PPD of existing queues when a file in
# its ppd-updaters directory is installed or changed.
install(FILES ${PROJECT_SOURCE_DIR}/ppd/v93m-driver.ppd-updater
        DESTINATION ${v93m_datadir}/ppd-updaters
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
        COMPONENT driver)

# The directory exists even when no table files are shipped: the filter then
# uses its built-in colour table and the printer's heating fallback.
install(DIRECTORY DESTINATION ${V93M_TABLE_INSTALL_DIR} COMPONENT driver)

# Man pages: the installed paths in them come from this configuration.
set(v93m_emulator_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/v93m-emulator)
if(IS_ABSOLUTE ${v93m_emulator_doc_dir})
  set(V93M_EMULATOR_DOC_DIR ${v93m_emulator_doc_dir})
else()
  set(V93M_EMULATOR_DOC_DIR ${CMAKE_INSTALL_PREFIX}/${v93m_emulator_doc_dir})
endif()
foreach(page rastertoV93m.8 commandtoV93m.8 v93m-emulator.1 v93memu.8)
  configure_file(${PROJECT_SOURCE_DIR}/man/${page}.in ${PROJECT_BINARY_DIR}/man/${page} @ONLY)
endforeach()

install(FILES ${PROJECT_BINARY_DIR}/man/rastertoV93m.8 ${PROJECT_BINARY_DIR}/man/commandtoV93m.8
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man8
        COMPONENT driver)

# A backend of mode 0755 runs as the lp user (0700 would make cupsd run it
# as root, which an emulator does not need).
if(TARGET v93memu)
  install(TARGETS v93memu
          RUNTIME DESTINATION ${V93M_CUPS_SERVERBIN}/backend
          PERMISSIONS ${v93m_exec_permissions}
          COMPONENT emulator-backend
          EXCLUDE_FROM_ALL)
endif()

if(TARGET v93m-emulator)
  install(TARGETS v93m-emulator
          RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
          COMPONENT emulator-backend
          EXCLUDE_FROM_ALL)
endif()
install(FILES ${PROJECT_BINARY_DIR}/man/v93m-emulator.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        COMPONENT emulator-backend
        EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_BINARY_DIR}/man/v93memu.8
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man8
        COMPONENT emulator-backend
        EXCLUDE_FROM_ALL)
# The scenario format and the recording, which v93m-emulator(1) points to.
install(FILES ${PROJECT_SOURCE_DIR}/emulator/README.md
        DESTINATION ${v93m_emulator_doc_dir}
        COMPONENT emulator-backend
        EXCLUDE_FROM_ALL)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/emulator/scenarios/
        DESTINATION ${v93m_emulator_doc_dir}/examples
        COMPONENT emulator-backend
        EXCLUDE_FROM_ALL)
# The printer application, as the optional component "printer-app":
#   cmake --install build --component printer-app
if(TARGET v93m-printer-app)
  install(TARGETS v93m-printer-app
          RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
          COMPONENT printer-app
          EXCLUDE_FROM_ALL)
  configure_file(${PROJECT_SOURCE_DIR}/app/v93m-printer-app.1 ${PROJECT_BINARY_DIR}/man/v93m-printer-app.1 @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/man/v93m-printer-app.1
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
          COMPONENT printer-app
          EXCLUDE_FROM_ALL)
  # The systemd unit that runs "v93m-printer-app server" as a service. Its
  # directory is systemd's own (pkg-config), not under the prefix.
  v93m_pkg_config_variable(v93m_unit_dir systemd systemdsystemunitdir /lib/systemd/system)
  set(V93M_SYSTEMD_UNIT_DIR ${v93m_unit_dir} CACHE PATH "Where the printer application's systemd unit is installed")
  configure_file(${PROJECT_SOURCE_DIR}/app/v93m-printer-app.service.in ${PROJECT_BINARY_DIR}/app/v93m-printer-app.service @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/app/v93m-printer-app.service
          DESTINATION ${V93M_SYSTEMD_UNIT_DIR}
          COMPONENT printer-app
          EXCLUDE_FROM_ALL)
  # The udev rule that gives the service's lp group the USB printers.
  v93m_pkg_config_variable(v93m_udev_dir udev udevdir /lib/udev)
  set(V93M_UDEV_RULES_DIR ${v93m_udev_dir}/rules.d CACHE PATH "Where the printer application's udev rule is installed")
  install(FILES ${PROJECT_SOURCE_DIR}/app/60-v93m-printer-app.rules
          DESTINATION ${V93M_UDEV_RULES_DIR}
          COMPONENT printer-app
          EXCLUDE_FROM_ALL)
endif()
