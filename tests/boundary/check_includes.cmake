cmake_minimum_required(VERSION 3.25)
# cmake -DROOT=<source tree> -P check_includes.cmake
# Fails when a file of host/, app/, module/ or abi/ includes a header of a folder
# its side may not see, or when a file includes a header of a layer above its own.
if(NOT ROOT)
  message(FATAL_ERROR "ROOT not given")
endif()

file(GLOB _module_dirs LIST_DIRECTORIES true RELATIVE ${ROOT}/module ${ROOT}/module/*)
set(_module_folders)
foreach(_d IN LISTS _module_dirs)
  if(IS_DIRECTORY ${ROOT}/module/${_d})
    list(APPEND _module_folders ${_d})
  endif()
endforeach()

set(_faults 0)
function(check_side side allowed)
  file(GLOB_RECURSE _files ${ROOT}/${side}/*.h ${ROOT}/${side}/*.hpp ${ROOT}/${side}/*.cpp ${ROOT}/${side}/*.inc)
  foreach(_f IN LISTS _files)
    file(STRINGS ${_f} _lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    foreach(_l IN LISTS _lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]*)[\">].*$" "\\1" _inc "${_l}")
      string(FIND "${_inc}" "/" _slash)
      if(_slash EQUAL -1)
        continue()  # a system header or one beside the file
      endif()
      string(SUBSTRING "${_inc}" 0 ${_slash} _first)
      set(_bad FALSE)
      if(_inc MATCHES "(^|/)\\.\\.(/|$)")
        set(_bad TRUE)
      elseif(_first IN_LIST _project_roots AND NOT _first IN_LIST allowed)
        set(_bad TRUE)
      endif()
      if(_bad)
        file(RELATIVE_PATH _rel ${ROOT} ${_f})
        message(SEND_ERROR "${_rel}: may not include \"${_inc}\"")
        math(EXPR _faults "${_faults} + 1")
      endif()
    endforeach()
  endforeach()
  set(_faults ${_faults} PARENT_SCOPE)
endfunction()

# First components that name a folder of this project on some side's include path.
set(_project_roots host abi module app tests ${_module_folders})
check_side(host "host;abi")
check_side(app "host;abi")
check_side(abi "abi")
check_side(module "abi;${_module_folders}")
if(_faults GREATER 0)
  message(FATAL_ERROR "${_faults} include(s) cross the boundary between host and module")
endif()

# Inside a side, folders are layers, bottom first (module/README.md): a file
# includes headers of its own folder and of folders in layers below it only.
# Folders named in one layer are independent: neither includes the other.
# A folder is a file's directory below the side, as "frame" or "frame/step".
set(_module_layers
  "frame/host"
  "util"
  "numerics"
  "frame"
  "design"
  "plots/draw"
  "lifedist mcf"
  "regression"
  "plots"
  "statgraph"
  "frame/step")
# host/: bottom first (host/README.md).
set(_host_layers
  "core"
  "text nls"
  "data parser"
  "graphics kernel"
  "graphs"
  "output"
  "messages")

function(check_layers side layers)
  set(_n 0)
  foreach(_layer IN LISTS layers)
    separate_arguments(_in_layer UNIX_COMMAND "${_layer}")
    foreach(_folder IN LISTS _in_layer)
      set("_rank_${_folder}" ${_n})
    endforeach()
    math(EXPR _n "${_n} + 1")
  endforeach()
  file(GLOB_RECURSE _files ${ROOT}/${side}/*.h ${ROOT}/${side}/*.cpp ${ROOT}/${side}/*.inc)
  foreach(_f IN LISTS _files)
    file(RELATIVE_PATH _rel ${ROOT}/${side} ${_f})
    get_filename_component(_from ${_rel} DIRECTORY)
    if(NOT DEFINED "_rank_${_from}")
      message(SEND_ERROR "${side}/${_rel}: its folder ${side}/${_from} is in no layer of ${side}/")
      math(EXPR _faults "${_faults} + 1")
      continue()
    endif()
    file(STRINGS ${_f} _lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(_l IN LISTS _lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" _inc "${_l}")
      # The host names its headers from the source root ("host/core/..."), the module from its own folder.
      string(REGEX REPLACE "^${side}/" "" _in_side "${_inc}")
      get_filename_component(_to ${_in_side} DIRECTORY)
      if(_to STREQUAL "" OR _to STREQUAL _from OR _inc MATCHES "^abi/")
        continue()
      endif()
      if(NOT DEFINED "_rank_${_to}" OR NOT ${_rank_${_to}} LESS ${_rank_${_from}})
        message(SEND_ERROR "${side}/${_rel}: may not include \"${_inc}\": ${side}/${_to} is not in a layer below ${side}/${_from}")
        math(EXPR _faults "${_faults} + 1")
      endif()
    endforeach()
  endforeach()
  set(_faults ${_faults} PARENT_SCOPE)
endfunction()

check_layers(module "${_module_layers}")
check_layers(host "${_host_layers}")
if(_faults GREATER 0)
  message(FATAL_ERROR "${_faults} include(s) run up the order of the layers")
endif()
