# Run by CPack once the .deb is made: puts it into dist/ beside the other
# artifacts and writes SHA256SUMS of them all, in the form that
# `sha256sum -c SHA256SUMS` checks.
set(dist ${CPACK_VANTO_DIST_DIR})
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(package_name ${package} NAME)
  file(COPY_FILE ${package} ${dist}/${package_name})
endforeach()
file(GLOB names RELATIVE ${dist} ${dist}/*)
list(REMOVE_ITEM names SHA256SUMS)
list(SORT names)
set(sums "")
foreach(name IN LISTS names)
  file(SHA256 ${dist}/${name} hash)
  string(APPEND sums "${hash}  ${name}\n")
endforeach()
file(WRITE ${dist}/SHA256SUMS "${sums}")
message(STATUS "release: ${dist}/SHA256SUMS")
