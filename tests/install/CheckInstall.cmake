# `cmake --install` into a scratch prefix: the programs, a desktop entry that
# is the mailto handler and starts the installed program, and the icon; then
# the installed program answers --version and --help on the terminal without
# a display and without creating its data folders.
# Expects BUILD (the build folder) and WORK (a scratch folder).
file(REMOVE_RECURSE "${WORK}")
set(prefix "${WORK}/prefix")
set(home "${WORK}/home")
file(MAKE_DIRECTORY "${home}")

execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${prefix}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "install failed (${rc}): ${out}${err}")
endif()

foreach(f bin/quillmoor bin/quillmoor-cli share/applications/quillmoor.desktop
          share/icons/hicolor/scalable/apps/quillmoor.svg)
  if(NOT EXISTS "${prefix}/${f}")
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()

file(STRINGS "${prefix}/share/applications/quillmoor.desktop" entry)
foreach(line
    "[Desktop Entry]"
    "Type=Application"
    "Icon=quillmoor"
    "MimeType=x-scheme-handler/mailto;"
    "Exec=\"${prefix}/bin/quillmoor\" -NewMail %u"
    "TryExec=${prefix}/bin/quillmoor")
  list(FIND entry "${line}" at)
  if(at LESS 0)
    message(FATAL_ERROR "the desktop entry lacks the line '${line}':\n${entry}")
  endif()
endforeach()
string(FIND "${entry}" "@" unreplaced)
if(NOT unreplaced EQUAL -1)
  message(FATAL_ERROR "the desktop entry keeps a placeholder:\n${entry}")
endif()

# No display: a program that tried to open a window would fail here.
set(clean_env --unset=DISPLAY --unset=WAYLAND_DISPLAY --unset=QT_QPA_PLATFORM --unset=XDG_DATA_HOME
    --unset=XDG_CONFIG_HOME --unset=QUILLMOOR_HOME "HOME=${home}")
foreach(arg --version --help)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env ${clean_env} "${prefix}/bin/quillmoor" ${arg}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 20)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "quillmoor ${arg} ended with ${rc}: ${out}${err}")
  endif()
  set(output_${arg} "${out}")
endforeach()
if(NOT output_--version MATCHES "^quillmoor [0-9][^\n]*\n$")
  message(FATAL_ERROR "--version printed: '${output_--version}'")
endif()
foreach(word "Usage: quillmoor" "-newmail" "-import" "--version")
  string(FIND "${output_--help}" "${word}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "--help does not mention ${word}: '${output_--help}'")
  endif()
endforeach()
file(GLOB_RECURSE created "${home}/*")
file(GLOB left_in_bin RELATIVE "${prefix}/bin" "${prefix}/bin/*")
list(SORT left_in_bin)
if(created OR NOT left_in_bin STREQUAL "quillmoor;quillmoor-cli")
  message(FATAL_ERROR "--version/--help created files: ${created} ${left_in_bin}")
endif()
file(REMOVE_RECURSE "${WORK}")
