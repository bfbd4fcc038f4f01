# Run by `cmake --install`: writes the desktop entry with the program's
# installed path (known only now: --prefix may differ from the configured
# prefix) and installs it with the icon. Expects QM_DATA_SOURCE, QM_STAGE,
# QM_BINDIR and QM_DATADIR.
foreach(dir IN ITEMS QM_BINDIR QM_DATADIR)
  if(IS_ABSOLUTE "${${dir}}")
    set(${dir}_FULL "${${dir}}")
  else()
    set(${dir}_FULL "${CMAKE_INSTALL_PREFIX}/${${dir}}")
  endif()
endforeach()
# The desktop's default-mail check compares the quoted path in Exec with the
# running program's own path, so this is the path the program will have.
set(QM_INSTALLED_PROGRAM "${QM_BINDIR_FULL}/quillmoor")
configure_file("${QM_DATA_SOURCE}/quillmoor.desktop.in" "${QM_STAGE}/quillmoor.desktop" @ONLY)
file(INSTALL DESTINATION "$ENV{DESTDIR}${QM_DATADIR_FULL}/applications" TYPE FILE
     FILES "${QM_STAGE}/quillmoor.desktop")
file(INSTALL DESTINATION "$ENV{DESTDIR}${QM_DATADIR_FULL}/icons/hicolor/scalable/apps" TYPE FILE
     FILES "${QM_DATA_SOURCE}/quillmoor.svg")
# Let the desktop see the new entry at once; a staged install (DESTDIR) is
# for a package, whose own scripts do this.
if("$ENV{DESTDIR}" STREQUAL "")
  find_program(QM_UPDATE_DESKTOP_DB update-desktop-database)
  if(QM_UPDATE_DESKTOP_DB)
    execute_process(COMMAND "${QM_UPDATE_DESKTOP_DB}" -q "${QM_DATADIR_FULL}/applications" RESULT_VARIABLE _ignored)
  endif()
  find_program(QM_UPDATE_ICON_CACHE gtk-update-icon-cache)
  if(QM_UPDATE_ICON_CACHE AND EXISTS "${QM_DATADIR_FULL}/icons/hicolor/index.theme")
    execute_process(COMMAND "${QM_UPDATE_ICON_CACHE}" -q -t "${QM_DATADIR_FULL}/icons/hicolor" RESULT_VARIABLE _ignored
                    OUTPUT_QUIET ERROR_QUIET)
  endif()
endif()
