# The layers of the program, each a static library built from one folder.
#
# rri_layer(<target> SOURCES <file>... [PUBLIC_HEADERS <header>...] [DEPENDS <target>...]
#           [LIBS <target>...])
#
# A layer's public headers are included as "<folder>/<header>", by the layer itself and by
# whatever depends on it, and by nothing else: each layer's include path is a folder of links,
# made here in the build tree, that holds its own public headers, and it reaches further only
# through the layers it DEPENDS on. So an include against the direction of the dependencies
# fails to build. A header that is not listed is private to the layer: its own files include it
# by its bare name, from their folder, and no other layer can.
#
# DEPENDS are the layer's public dependencies (its headers may include theirs); LIBS are
# libraries only its sources use.
function(rri_layer target)
  cmake_parse_arguments(L "" "" "SOURCES;PUBLIC_HEADERS;DEPENDS;LIBS" ${ARGN})
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set(include_root ${PROJECT_BINARY_DIR}/include/${target})
  file(REMOVE_RECURSE ${include_root})
  file(MAKE_DIRECTORY ${include_root}/${folder})
  foreach(header IN LISTS L_PUBLIC_HEADERS)
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${header})
      message(FATAL_ERROR "${target}: no public header ${folder}/${header}")
    endif()
    get_filename_component(header_folder ${include_root}/${folder}/${header} DIRECTORY)
    file(MAKE_DIRECTORY ${header_folder})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${header} ${include_root}/${folder}/${header}
         SYMBOLIC)
  endforeach()
  if(L_SOURCES)
    add_library(${target} STATIC ${L_SOURCES})
    target_include_directories(${target} PUBLIC ${include_root})
    target_link_libraries(${target} PUBLIC ${L_DEPENDS} PRIVATE ${L_LIBS})
  else()
    # Headers only.
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${include_root})
    target_link_libraries(${target} INTERFACE ${L_DEPENDS} ${L_LIBS})
  endif()
endfunction()
