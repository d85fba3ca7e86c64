# Fails when a file includes a header of a layer above its own. The layers, lowest first:
# common <- documents <- browser <- shell, and common <- scanner <- shell (the scanners type
# into the site's field, which they are handed); netinfo stands apart and includes only itself.
# Run as: cmake -DROOT=<source dir> -P check_layers.cmake
cmake_minimum_required(VERSION 3.25)
set(may_include_common common)
set(may_include_documents common documents)
set(may_include_browser common documents browser)
set(may_include_scanner common scanner)
set(may_include_shell common documents browser scanner shell netinfo)
set(may_include_netinfo netinfo)
set(layers common documents browser scanner shell netinfo)

# Which layer each of our headers belongs to.
foreach(layer ${layers})
  file(GLOB headers RELATIVE ${ROOT}/${layer} ${ROOT}/${layer}/*.h ${ROOT}/${layer}/*.h.in)
  foreach(header ${headers})
    string(REGEX REPLACE "\\.in$" "" header "${header}")
    set(owner_${header} ${layer})
  endforeach()
endforeach()

set(problems "")
foreach(layer ${layers})
  file(GLOB sources ${ROOT}/${layer}/*.h ${ROOT}/${layer}/*.cpp)
  foreach(source ${sources})
    file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${includes})
      string(REGEX REPLACE ".*\"([^\"]*)\".*" "\\1" header "${line}")
      get_filename_component(header "${header}" NAME)
      set(owner "${owner_${header}}")
      if(owner AND NOT owner IN_LIST may_include_${layer})
        file(RELATIVE_PATH shown ${ROOT} ${source})
        string(APPEND problems "  ${shown} includes ${owner}/${header}\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(problems)
  message(FATAL_ERROR "Includes against the layers:\n${problems}")
endif()
