# Reads every #include "folder/..." under src/ and fails on an edge that runs
# against the layer order, on a Qt header included below the ui, and on a
# source file that its CMakeLists.txt does not list.
# Run as: cmake -DSRC=<src folder> -P CheckLayers.cmake
#
# Each folder may include itself and the folders listed for it; nothing else.
# Keep this table and the one in CONTRIBUTING.md the same. The order, bottom
# first: base <- platform <- message <- context <- store <- {net, rules,
# people} <- tasks <- app <- {ui, cli}. message sits below context: the
# parser, builder and renderer are handed their settings and read no options.
set(allowed_base     "")
set(allowed_platform "base")
set(allowed_message  "base;platform")
set(allowed_context  "base;platform;message")
set(allowed_store    "base;platform;context;message")
set(allowed_net      "base;platform;context;message")
set(allowed_rules    "base;platform;context;message;store")
set(allowed_people   "base;platform;context;message;store")
set(allowed_tasks    "base;platform;context;message;store;net;rules;people")
set(allowed_app      "base;platform;context;message;store;net;rules;people;tasks")
set(allowed_cli      "base;platform;context;message;store;net;rules;people;tasks;app")
set(allowed_ui       "base;platform;context;message;store;net;rules;people;tasks;app")
set(qt_free base platform context message store net rules people tasks app cli)

if(NOT SRC OR NOT IS_DIRECTORY "${SRC}")
  message(FATAL_ERROR "SRC must name the src folder")
endif()

file(GLOB_RECURSE files RELATIVE "${SRC}" "${SRC}/*.h" "${SRC}/*.cpp")
set(faults "")
foreach(f ${files})
  string(REGEX MATCH "^[^/]+" layer "${f}")
  if(NOT DEFINED allowed_${layer})
    if(f MATCHES "/")
      string(APPEND faults "\n  ${f}: folder ${layer} has no place in the layer table")
    endif()
    continue()
  endif()
  file(STRINGS "${SRC}/${f}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(line ${lines})
    if(line MATCHES "#[ \t]*include[ \t]*\"([^/\"]+)/")
      set(to "${CMAKE_MATCH_1}")
      if(NOT to STREQUAL layer)
        list(FIND allowed_${layer} "${to}" at)
        if(at EQUAL -1)
          string(APPEND faults "\n  ${f}: ${layer} may not include ${to} (${line})")
        endif()
      endif()
    elseif(line MATCHES "#[ \t]*include[ \t]*<(Q[A-Za-z]*)[/>]")
      list(FIND qt_free "${layer}" at)
      if(NOT at EQUAL -1)
        string(APPEND faults "\n  ${f}: ${layer} may not include Qt (${line})")
      endif()
    endif()
  endforeach()
endforeach()

# Sources are listed by name: core ones in src/CMakeLists.txt, the window
# program's and the command-line program's in their own folder's
# CMakeLists.txt. A file nobody listed would silently stay out of the build.
file(READ "${SRC}/CMakeLists.txt" core_lists)
foreach(f ${files})
  if(NOT f MATCHES "\\.cpp$")
    continue()
  endif()
  string(REGEX MATCH "^[^/]+" layer "${f}")
  if(layer STREQUAL "ui" OR layer STREQUAL "cli")
    set(list_file "${layer}/CMakeLists.txt")
    file(READ "${SRC}/${list_file}" lists)
    string(LENGTH "${layer}/" cut)
    string(SUBSTRING "${f}" ${cut} -1 name)
  else()
    set(list_file "CMakeLists.txt")
    set(lists "${core_lists}")
    set(name "${f}")
  endif()
  string(FIND "${lists}" " ${name}\n" at)
  string(FIND "${lists}" " ${name})" at_end)
  if(at EQUAL -1 AND at_end EQUAL -1)
    string(APPEND faults "\n  ${f}: not listed in src/${list_file}")
  endif()
endforeach()

if(faults)
  message(FATAL_ERROR "Against the layers:${faults}")
endif()
list(LENGTH files n)
message(STATUS "${n} files keep the layer order")
