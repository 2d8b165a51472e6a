# Checks the library graph written by vlx_write_link_graph: every vlx_* library may link only libraries of folders
# earlier in VLX_FOLDERS. That rule makes a cycle impossible, and an upward link is named with both folders.
#   cmake -DGRAPH=<file> [-DEXTRA_LINK="<from> <to>"] -P check_link_graph.cmake
# EXTRA_LINK adds one link before the check (used to show that the check catches one).
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/link_graph_read.cmake)
vlx_read_link_graph(${GRAPH})
if(EXTRA_LINK)
  separate_arguments(extra UNIX_COMMAND "${EXTRA_LINK}")
  list(GET extra 0 from)
  list(GET extra 1 to)
  list(APPEND deps_${from} ${to})
endif()
list(LENGTH libs count)
set(faults "")
foreach(name IN LISTS libs)
  foreach(dep IN LISTS deps_${name})
    if(NOT DEFINED index_${dep})
      string(APPEND faults "  ${name} (${folder_${name}}) links ${dep}, which no folder of VLX_FOLDERS builds\n")
    elseif(NOT index_${dep} LESS index_${name})
      string(APPEND faults
        "  upward link: ${name} (${folder_${name}}) links ${dep} (${folder_${dep}}), which is not below it\n")
    endif()
  endforeach()
endforeach()
if(faults)
  message(FATAL_ERROR "The library graph does not point one way (a library may link only folders before its own "
                      "in VLX_FOLDERS):\n${faults}")
endif()
message(STATUS "library graph: ${count} libraries, every link points down the folder order")
