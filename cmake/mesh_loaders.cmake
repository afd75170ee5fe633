# The mesh files' loaders: tinyobjloader (OBJ) and tinygltf (glTF, with
# nlohmann-json), from Debian's packages, used as the header-only libraries
# they are: src/mesh_file/ compiles their code itself, with the program's own
# flags (no contraction of floating-point operations), in every build. Where
# the headers come from follows TF_PLATFORM:
#
#   Linux builds   the headers libtinyobjloader-dev, libtinygltf-dev and
#                  nlohmann-json3-dev install in /usr/include
#   Windows        the same headers, copied into this tree (so that none of
#                  the machine's own /usr/include reaches MinGW-w64)
#   web            built from Debian's source packages by scripts/web_deps.sh
#                  into this tree's deps/ folder
add_library(tf_mesh_loaders INTERFACE)
set(TF_MESH_LOADER_HEADERS tiny_obj_loader.h tiny_gltf.h nlohmann/json.hpp)
if(TF_PLATFORM STREQUAL "web")
  target_include_directories(tf_mesh_loaders SYSTEM INTERFACE ${CMAKE_BINARY_DIR}/deps/install/include)
elseif(TF_PLATFORM STREQUAL "windows")
  set(TF_MESH_LOADERS_HOST_INCLUDE /usr/include CACHE PATH "Where the build machine's loader headers are")
  set(copied ${CMAKE_BINARY_DIR}/mesh-loaders/include)
  foreach(header ${TF_MESH_LOADER_HEADERS})
    set(found TRUE)
    if(NOT EXISTS ${TF_MESH_LOADERS_HOST_INCLUDE}/${header})
      set(found FALSE)
    endif()
    tf_require_found(run "${TF_MESH_LOADERS_HOST_INCLUDE}/${header} (libtinyobjloader-dev, libtinygltf-dev, nlohmann-json3-dev)" found)
  endforeach()
  file(COPY ${TF_MESH_LOADERS_HOST_INCLUDE}/tiny_obj_loader.h ${TF_MESH_LOADERS_HOST_INCLUDE}/tiny_gltf.h
       DESTINATION ${copied})
  file(COPY ${TF_MESH_LOADERS_HOST_INCLUDE}/nlohmann DESTINATION ${copied})
  target_include_directories(tf_mesh_loaders SYSTEM INTERFACE ${copied})
else()
  foreach(header ${TF_MESH_LOADER_HEADERS})
    string(MAKE_C_IDENTIFIER ${header} name)
    find_path(TF_${name}_DIR ${header})
    tf_require_found(run "${header} (libtinyobjloader-dev, libtinygltf-dev, nlohmann-json3-dev)" TF_${name}_DIR)
    target_include_directories(tf_mesh_loaders SYSTEM INTERFACE ${TF_${name}_DIR})
  endforeach()
endif()
