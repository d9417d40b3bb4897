# cmake -DROOT=<dir> -DFMU=<archive> -DENTRIES=<path;...> -DZIP=<zip> -DTIME=<epoch>
#       -P pack_fmu.cmake
# Packs the ENTRIES (relative to ROOT) into FMU so that the same inputs give
# the same bytes: modelDescription.xml first and the rest in byte order, every
# entry with the time TIME (UTC) and mode 0644 (0755 for binaries), no
# directory entries and no extra fields. The archive replaces FMU only when
# complete.
set(stage ${ROOT}/.pack)
file(REMOVE_RECURSE ${stage})
set(rest ${ENTRIES})
list(REMOVE_ITEM rest modelDescription.xml)
list(SORT rest COMPARE STRING CASE SENSITIVE)
set(ordered modelDescription.xml ${rest})
foreach(entry IN LISTS ordered)
  get_filename_component(dir ${stage}/${entry} DIRECTORY)
  file(MAKE_DIRECTORY ${dir})
  file(COPY_FILE ${ROOT}/${entry} ${stage}/${entry})
  if(entry MATCHES "^binaries/")
    file(CHMOD ${stage}/${entry} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
         GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  else()
    file(CHMOD ${stage}/${entry} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endif()
endforeach()
execute_process(COMMAND touch -d @${TIME} ${ordered} WORKING_DIRECTORY ${stage}
  RESULT_VARIABLE touched)
if(NOT touched EQUAL 0)
  message(FATAL_ERROR "cannot set the entry times in ${stage}")
endif()
file(REMOVE ${FMU}.tmp)
execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC ${ZIP} -X -D -q -9 ${FMU}.tmp ${ordered}
  WORKING_DIRECTORY ${stage} RESULT_VARIABLE zipped)
if(NOT zipped EQUAL 0)
  file(REMOVE ${FMU}.tmp)
  message(FATAL_ERROR "zip failed (${zipped}) packing ${FMU}")
endif()
file(RENAME ${FMU}.tmp ${FMU})
file(REMOVE_RECURSE ${stage})
