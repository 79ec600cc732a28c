# The distributable of a Windows cross build (`make dist`): a ZIP per
# architecture holding the console programs, the README and the user guide. The programs are
# linked statically, so no MinGW runtime DLL has to lie beside them.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(dad_avaz_arch win32)
else()
  set(dad_avaz_arch win64)
endif()

# The programs that are shipped (`make windows` builds just these).
add_custom_target(windows_programs DEPENDS dad_avaz)
install(TARGETS dad_avaz RUNTIME DESTINATION .)
if(TARGET ctutil)
  add_dependencies(windows_programs ctutil)
  install(TARGETS ctutil RUNTIME DESTINATION .)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION .)
# The user guide and the page on ctutil map, with its picture.
install(FILES ${PROJECT_SOURCE_DIR}/docs/guide.md ${PROJECT_SOURCE_DIR}/docs/map.md ${PROJECT_SOURCE_DIR}/docs/map-example.png
        DESTINATION docs)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME dad_avaz)
set(CPACK_PACKAGE_VERSION 7.02e)
set(CPACK_PACKAGE_FILE_NAME dad_avaz-7.02e-${dad_avaz_arch})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
