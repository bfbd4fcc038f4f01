# The message-parsing benchmark compares with GMime 3 when pkg-config finds
# it (Debian libgmime-3.0-dev, needed for the benchmark only).
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND AND TARGET message_parse)
  pkg_check_modules(GMIME IMPORTED_TARGET gmime-3.0)
  if(GMIME_FOUND)
    target_link_libraries(message_parse PRIVATE PkgConfig::GMIME)
    target_compile_definitions(message_parse PRIVATE QM_HAVE_GMIME)
  endif()
endif()
