# Installs the build into a fresh prefix and checks what a desktop needs to
# find the programs and offer the window program for mailto: links.
file(REMOVE_RECURSE ${OUT})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${OUT}
                RESULT_VARIABLE rc OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "install failed (${rc}):\n${log}")
endif()

set(expected bin/quillmoor-cli)
if(UI)
  list(APPEND expected bin/quillmoor share/applications/quillmoor.desktop
       share/icons/hicolor/scalable/apps/quillmoor.svg)
endif()
foreach(f ${expected})
  if(NOT EXISTS ${OUT}/${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()
if(NOT UI)
  return()
endif()

file(STRINGS ${OUT}/share/applications/quillmoor.desktop entry)
foreach(line "[Desktop Entry]" "Type=Application" "Exec=quillmoor %u" "Icon=quillmoor"
             "MimeType=x-scheme-handler/mailto;")
  list(FIND entry "${line}" at)
  if(at LESS 0)
    message(FATAL_ERROR "the desktop entry lacks \"${line}\"")
  endif()
endforeach()
find_program(VALIDATE desktop-file-validate)
if(VALIDATE)
  execute_process(COMMAND ${VALIDATE} ${OUT}/share/applications/quillmoor.desktop
                  RESULT_VARIABLE rc OUTPUT_VARIABLE log ERROR_VARIABLE log)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "desktop-file-validate: ${log}")
  endif()
endif()

# The installed window program answers --version without a display.
execute_process(COMMAND ${OUT}/bin/quillmoor --version RESULT_VARIABLE rc OUTPUT_VARIABLE out)
if(NOT rc EQUAL 0 OR NOT out MATCHES "^Sorvane Quillmoor [0-9]")
  message(FATAL_ERROR "quillmoor --version gave ${rc}: ${out}")
endif()
file(REMOVE_RECURSE ${OUT})
