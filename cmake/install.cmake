# What `make install` (cmake --install) puts under the prefix, and the
# Debian packages `make package` (cpack) makes of the same files.
#
#   bin/zeb, bin/zeb-tables
#   lib/zeb/ProcessorZEB_2425_x64.so              found by zeb relative to
#   share/zeb/sample-tables/*.csv.enc, sample.key  itself (client/program_files.h)
#   share/man/man1/zeb.1.gz, zeb-COMMAND.1.gz      from the --help texts (help2man)
#   share/doc/zeb/README.md, examples/             the sample spells
#   lib/python3/dist-packages/zeb/                 the Python package (PREFIX /usr;
#                                                  lib/python3.X/dist-packages otherwise)
#
# The Debian packages add what only a system install has (components
# zeb_debian and python_debian, which `make install` leaves out): the
# service zeb-serve.service, /etc/default/zeb, the maintainer scripts that
# make its system user and access token, share/zeb/package (one line naming
# the package, which zeb --version names), and each package's copyright,
# changelog and lintian overrides. The files
# of the service and the scripts are in packaging/.
#
# One version: the project's (the top CMakeLists.txt); the Debian version
# adds the revision of the packaging, ZEB_DEBIAN_REVISION.

set(ZEB_DEBIAN_REVISION 1 CACHE STRING "The Debian revision of the packages (VERSION-REVISION)")
set(ZEB_PACKAGE_MAINTAINER "ZEB_2425 maintainers <zeb-2425@example.org>" CACHE STRING
  "The Debian packages' maintainer, as 'Name <address>'")
set(ZEB_DEBIAN_VERSION ${PROJECT_VERSION}-${ZEB_DEBIAN_REVISION})
set(_zeb_packaging ${CMAKE_SOURCE_DIR}/packaging)
set(_zeb_debian_dir ${CMAKE_BINARY_DIR}/debian)

# --- the programs, the plug-in, the sample tables and spells ----------------
install(TARGETS zeb zeb-tables RUNTIME DESTINATION bin COMPONENT zeb)
# A library that is only ever opened with dlopen: no execute bits.
install(TARGETS ProcessorZEB_2425_x64 LIBRARY DESTINATION lib/zeb COMPONENT zeb
  PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
if(TARGET sample_tables)
  install(DIRECTORY ${CMAKE_BINARY_DIR}/sample-tables/ DESTINATION share/zeb/sample-tables COMPONENT zeb
    FILES_MATCHING PATTERN "*.csv.enc" PATTERN "sample.key")
  install(FILES ${CMAKE_SOURCE_DIR}/data/sample/spells.jsonl ${CMAKE_SOURCE_DIR}/data/sample/spells.csv
    ${CMAKE_SOURCE_DIR}/data/sample/nac.csv DESTINATION share/doc/zeb/examples COMPONENT zeb)
endif()
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION share/doc/zeb COMPONENT zeb)

# --- a manual page per command, from the help texts -------------------------
find_program(ZEB_HELP2MAN help2man)
if(ZEB_HELP2MAN)
  set(_zeb_man_dir ${CMAKE_BINARY_DIR}/man)
  add_custom_command(OUTPUT ${_zeb_man_dir}/zeb.1.gz
    COMMAND ${CMAKE_COMMAND} -DZEB=$<TARGET_FILE:zeb> -DZEB_TABLES=$<TARGET_FILE:zeb-tables>
      -DHELP2MAN=${ZEB_HELP2MAN} -DVERSION=${PROJECT_VERSION} -DOUT_DIR=${_zeb_man_dir}
      -P ${CMAKE_SOURCE_DIR}/cmake/man_pages.cmake
    DEPENDS zeb zeb-tables ${CMAKE_SOURCE_DIR}/cmake/man_pages.cmake
    COMMENT "Writing the manual pages of zeb from its help texts"
    VERBATIM)
  add_custom_target(zeb_man_pages ALL DEPENDS ${_zeb_man_dir}/zeb.1.gz)
  install(DIRECTORY ${_zeb_man_dir}/ DESTINATION share/man/man1 COMPONENT zeb FILES_MATCHING PATTERN "*.1.gz")
else()
  message(STATUS "help2man not found: no manual pages (scripts/setup installs help2man)")
endif()

# --- the Python package -----------------------------------------------------
# Installed where Debian's interpreter finds the prefix's modules, decided
# when installing (the prefix can be given then): lib/python3/dist-packages
# for /usr, lib/python3.X/dist-packages for another prefix (which Debian's
# interpreter searches for /usr/local only; PYTHONPATH for the others), or
# ZEB_PYTHON_INSTALL_DIR. Its folder lib/ holds links to the program, the
# plug-in and the sample tables of the prefix, relative ones, so that the
# package finds them as in the build tree and `python3 -m zeb` runs zeb.
set(ZEB_PYTHON_INSTALL_DIR "" CACHE STRING
  "Where the Python package zeb is installed, relative to the prefix; empty: chosen by the prefix")
if(TARGET zeb_python)
  execute_process(COMMAND ${ZEB_PYTHON} -c "import sys; print('%d.%d' % sys.version_info[:2])"
    OUTPUT_VARIABLE ZEB_PYTHON_VERSION OUTPUT_STRIP_TRAILING_WHITESPACE)
  install(CODE "
    set(_zeb_python_dir \"${ZEB_PYTHON_INSTALL_DIR}\")
    if(NOT _zeb_python_dir AND CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
      set(_zeb_python_dir lib/python3/dist-packages)
    elseif(NOT _zeb_python_dir)
      set(_zeb_python_dir lib/python${ZEB_PYTHON_VERSION}/dist-packages)
    endif()" COMPONENT python)
  file(GLOB _zeb_python_files ${CMAKE_SOURCE_DIR}/python/zeb/*.py ${CMAKE_SOURCE_DIR}/python/zeb/py.typed)
  install(FILES ${_zeb_python_files} DESTINATION "\${_zeb_python_dir}/zeb" COMPONENT python)
  install(TARGETS zeb_python LIBRARY DESTINATION "\${_zeb_python_dir}/zeb" COMPONENT python
    PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  install(CODE "
    set(_zeb_lib \"\${CMAKE_INSTALL_PREFIX}/\${_zeb_python_dir}/zeb/lib\")
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${_zeb_lib}\")
    foreach(_zeb_link zeb=bin/zeb ProcessorZEB_2425_x64.so=lib/zeb/ProcessorZEB_2425_x64.so
                      sample-tables=share/zeb/sample-tables)
      string(REPLACE \"=\" \";\" _zeb_link \"\${_zeb_link}\")
      list(GET _zeb_link 0 _zeb_name)
      list(GET _zeb_link 1 _zeb_target)
      file(RELATIVE_PATH _zeb_target \"\${_zeb_lib}\" \"\${CMAKE_INSTALL_PREFIX}/\${_zeb_target}\")
      message(STATUS \"Installing: \$ENV{DESTDIR}\${_zeb_lib}/\${_zeb_name} -> \${_zeb_target}\")
      file(REMOVE \"\$ENV{DESTDIR}\${_zeb_lib}/\${_zeb_name}\")
      file(CREATE_LINK \"\${_zeb_target}\" \"\$ENV{DESTDIR}\${_zeb_lib}/\${_zeb_name}\" SYMBOLIC)
    endforeach()" COMPONENT python)
endif()

# --- what the Debian packages add ------------------------------------------
# package: the package zeb came in, for zeb --version, the summary and
# the report. The changelog, the copyright and the lintian overrides of each
# package.
file(WRITE ${_zeb_debian_dir}/package "zeb ${ZEB_DEBIAN_VERSION} (Debian)\n")
string(TIMESTAMP ZEB_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(_zeb_changelogs)
foreach(package zeb python3-zeb)
  set(ZEB_DEBIAN_PACKAGE ${package})
  configure_file(${_zeb_packaging}/changelog.in ${_zeb_debian_dir}/${package}/changelog.Debian @ONLY)
  add_custom_command(OUTPUT ${_zeb_debian_dir}/${package}/changelog.Debian.gz
    COMMAND gzip -9nkf ${_zeb_debian_dir}/${package}/changelog.Debian
    DEPENDS ${_zeb_debian_dir}/${package}/changelog.Debian
    VERBATIM)
  list(APPEND _zeb_changelogs ${_zeb_debian_dir}/${package}/changelog.Debian.gz)
endforeach()
add_custom_target(zeb_debian_changelogs ALL DEPENDS ${_zeb_changelogs})
file(WRITE ${_zeb_debian_dir}/zeb/conffiles "/etc/default/zeb\n")
foreach(script postinst prerm postrm)
  configure_file(${_zeb_packaging}/zeb.${script} ${_zeb_debian_dir}/zeb/${script} COPYONLY)
endforeach()
foreach(script postinst prerm)
  configure_file(${_zeb_packaging}/python3-zeb.${script} ${_zeb_debian_dir}/python3-zeb/${script} COPYONLY)
endforeach()

install(FILES ${_zeb_packaging}/zeb-serve.service DESTINATION /lib/systemd/system
  COMPONENT zeb_debian EXCLUDE_FROM_ALL)
install(FILES ${_zeb_packaging}/zeb.default DESTINATION /etc/default RENAME zeb
  COMPONENT zeb_debian EXCLUDE_FROM_ALL)
install(DIRECTORY DESTINATION /etc/zeb COMPONENT zeb_debian EXCLUDE_FROM_ALL)
install(FILES ${_zeb_debian_dir}/package DESTINATION share/zeb COMPONENT zeb_debian EXCLUDE_FROM_ALL)
install(FILES ${_zeb_packaging}/copyright ${_zeb_debian_dir}/zeb/changelog.Debian.gz
  DESTINATION share/doc/zeb COMPONENT zeb_debian EXCLUDE_FROM_ALL)
install(FILES ${_zeb_packaging}/copyright ${_zeb_debian_dir}/python3-zeb/changelog.Debian.gz
  DESTINATION share/doc/python3-zeb COMPONENT python_debian EXCLUDE_FROM_ALL)
# The packages are made for a site's own machines, never uploaded to Debian:
# their first changelog entry closes no bug of Debian's.
foreach(package zeb python3-zeb)
  file(WRITE ${_zeb_debian_dir}/${package}/lintian-overrides
    "${package}: initial-upload-closes-no-bugs [usr/share/doc/${package}/changelog.Debian.gz:1]\n")
endforeach()
install(FILES ${_zeb_debian_dir}/zeb/lintian-overrides DESTINATION share/lintian/overrides RENAME zeb
  COMPONENT zeb_debian EXCLUDE_FROM_ALL)
install(FILES ${_zeb_debian_dir}/python3-zeb/lintian-overrides DESTINATION share/lintian/overrides
  RENAME python3-zeb COMPONENT python_debian EXCLUDE_FROM_ALL)

# --- the Debian packages: zeb, and python3-zeb when the module is built -----
# CPack's DEB generator: the packages hold exactly what the install rules
# above install, with the one version, and dpkg-shlibdeps computes the
# libraries they depend on.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zeb)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${ZEB_PACKAGE_MAINTAINER})
# Installed with DESTDIR, so that /etc and /lib/systemd land in the package too.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${ZEB_DEBIAN_REVISION})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${ZEB_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_COMPONENTS_ALL zeb zeb_debian)
set(CPACK_COMPONENT_ZEB_GROUP zeb)
set(CPACK_COMPONENT_ZEB_DEBIAN_GROUP zeb)
set(CPACK_DEBIAN_ZEB_PACKAGE_NAME zeb)
set(CPACK_DEBIAN_ZEB_PACKAGE_DEPENDS adduser)
set(CPACK_DEBIAN_ZEB_DESCRIPTION "group hospital activity records with the ZEB_2425 plug-in
The grouping plug-in ProcessorZEB_2425_x64.so validates the coded data of
hospital spells, identifies each episode to service lines with a set of
enciphered reference tables, and chooses the dominant service line and
programme of care of each episode and spell.
.
This package holds zeb, which groups whole files of spells (JSON Lines or
CSV) on every core, explains single results and checks tables; the
plug-in; a set of sample tables with their sample key; and zeb serve, a
web workbench for single spells and batch runs, as the systemd service
zeb-serve (not enabled on installation: set its tables in
/etc/default/zeb first).")
set(CPACK_DEBIAN_ZEB_PACKAGE_CONTROL_EXTRA
  ${_zeb_debian_dir}/zeb/postinst ${_zeb_debian_dir}/zeb/prerm ${_zeb_debian_dir}/zeb/postrm
  ${_zeb_debian_dir}/zeb/conffiles)
if(TARGET zeb_python)
  list(APPEND CPACK_COMPONENTS_ALL python python_debian)
  set(CPACK_COMPONENT_PYTHON_GROUP python3_zeb)
  set(CPACK_COMPONENT_PYTHON_DEBIAN_GROUP python3_zeb)
  set(CPACK_DEBIAN_PYTHON3_ZEB_PACKAGE_NAME python3-zeb)
  set(CPACK_DEBIAN_PYTHON3_ZEB_PACKAGE_SECTION python)
  string(REGEX MATCH "^[0-9]+" _zeb_python_major "${ZEB_PYTHON_VERSION}")
  string(REGEX REPLACE "^[0-9]+\\." "" _zeb_python_minor "${ZEB_PYTHON_VERSION}")
  math(EXPR _zeb_python_next "${_zeb_python_minor} + 1")
  set(CPACK_DEBIAN_PYTHON3_ZEB_PACKAGE_DEPENDS
    "zeb (= ${ZEB_DEBIAN_VERSION}), python3 (>= ${ZEB_PYTHON_VERSION}~), python3 (<< ${_zeb_python_major}.${_zeb_python_next}), python3-numpy, python3-pandas")
  set(CPACK_DEBIAN_PYTHON3_ZEB_PACKAGE_SUGGESTS "python3-dask, python3-distributed")
  set(CPACK_DEBIAN_PYTHON3_ZEB_DESCRIPTION "group hospital activity records from pandas and Dask
The Python package zeb groups a pandas DataFrame of episode rows with the
ZEB_2425 plug-in on every core, with exactly the rows that zeb group
writes for the same rows as CSV, and a Dask DataFrame on a distributed
cluster (with python3-dask and python3-distributed). python3 -m zeb runs
the zeb program.")
  set(CPACK_DEBIAN_PYTHON3_ZEB_PACKAGE_CONTROL_EXTRA
    ${_zeb_debian_dir}/python3-zeb/postinst ${_zeb_debian_dir}/python3-zeb/prerm)
endif()
include(CPack)
