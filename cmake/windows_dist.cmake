# The programs a Windows cross build ships (`make windows` builds just
# these; `make dist`, through scripts/dist, packs them). They are linked
# statically, so no MinGW runtime DLL has to lie beside them.
add_custom_target(windows_programs DEPENDS dad_avaz)
if(TARGET ctutil)
  add_dependencies(windows_programs ctutil)
endif()
