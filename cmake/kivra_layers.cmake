# The library's layers. Each src/ folder is one static library that links
# only the layers below it, in this order (a later layer may use any earlier
# one it names; none uses a later one):
#
#   support                      number text, files, non-finite constants
#   model                        the battery equations and the variable table
#   logging, datamap, params     the logging engine, the data map, parameter sets
#   runtime                      the instance record, registration, step driver, run lifecycle
#   interface, api               the eleven exports; the public C API
#   drive                        playing cycles through a step function
#   protocol                     test protocols over the C API
#   fmu, python, tools           the doors built on all of it
#
# tests/layers checks the same order on every #include.
#
# kivra_layer(NAME SOURCES file... [DEPENDS layer...]) defines the static
# library kivra_NAME and records its closure (itself and every layer below it
# that it reaches), so that a shipped library can be made of exactly those
# objects with kivra_layer_objects.
function(kivra_layer name)
  cmake_parse_arguments(arg "" "" "SOURCES;DEPENDS" ${ARGN})
  set(target kivra_${name})
  add_library(${target} STATIC ${arg_SOURCES})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  set(closure ${name})
  foreach(dep IN LISTS arg_DEPENDS)
    if(NOT TARGET kivra_${dep})
      message(FATAL_ERROR "layer ${name} depends on ${dep}, which is not defined before it")
    endif()
    target_link_libraries(${target} PUBLIC kivra_${dep})
    get_property(dep_closure GLOBAL PROPERTY KIVRA_LAYER_CLOSURE_${dep})
    list(APPEND closure ${dep_closure})
  endforeach()
  list(REMOVE_DUPLICATES closure)
  set_property(GLOBAL PROPERTY KIVRA_LAYER_CLOSURE_${name} ${closure})
endfunction()

# kivra_layer_objects(VAR layer...): the object files of the layers and all
# they depend on, each once.
function(kivra_layer_objects var)
  set(layers)
  foreach(layer IN LISTS ARGN)
    get_property(closure GLOBAL PROPERTY KIVRA_LAYER_CLOSURE_${layer})
    list(APPEND layers ${closure})
  endforeach()
  list(REMOVE_DUPLICATES layers)
  set(objects)
  foreach(layer IN LISTS layers)
    list(APPEND objects $<TARGET_OBJECTS:kivra_${layer}>)
  endforeach()
  set(${var} ${objects} PARENT_SCOPE)
endfunction()
