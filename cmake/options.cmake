# The parts of the build beside libkdra. Each is ON, OFF or AUTO (the
# default): AUTO builds the part when its dependencies are found, ON stops
# the configuration with a message naming a missing dependency.
function(kdra_part name doc)
  set(${name} AUTO CACHE STRING "${doc} (ON, OFF, or AUTO: when its dependencies are found)")
  set_property(CACHE ${name} PROPERTY STRINGS AUTO ON OFF)
endfunction()

# Sets out to TRUE when part name is to be built, given what its
# dependencies are called (missing) and the variables that say each was
# found (the remaining arguments).
function(kdra_part_wanted name missing out)
  set(found TRUE)
  foreach(var IN LISTS ARGN)
    if(NOT ${var})
      set(found FALSE)
    endif()
  endforeach()
  set(wanted FALSE)
  if("${${name}}" STREQUAL "AUTO")
    if(found)
      set(wanted TRUE)
    else()
      message(STATUS "${name}: not built, ${missing} not found")
    endif()
  elseif(${name})
    if(NOT found)
      message(FATAL_ERROR "${name}=ON needs ${missing}, which was not found")
    endif()
    set(wanted TRUE)
  endif()
  set(${out} ${wanted} PARENT_SCOPE)
endfunction()

# Whether part name may be built at all (ON or AUTO), before its
# dependencies are looked up.
function(kdra_part_enabled name out)
  if("${${name}}" STREQUAL "AUTO" OR ${name})
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()
