# sk_recomp_tables(SOURCE_DIR dir RECOMP_DIR dir ENTRIES file MANIFEST_ROOTS dirs...
#                  FUNCTABLE_GEN exe MANIFEST_GEN exe)
# The custom target sk_generated runs both generators at every build (they take under 0.1 s
# and write only what changed, so nothing is rebuilt when nothing changed and a deleted or
# renamed file never leaves the table stale): the dispatch table of the translated functions,
# an empty table with the same call slots, the header that declares every slot, a header
# of named addresses per manifest and one of the game's named addresses for the runtime
# (guest_names.h), and the table of the executable's data that the translated game relies on. Sets SK_FUNCTABLE, SK_FUNCTABLE_EMPTY and SK_EXE_VALUES in the caller.
function(sk_recomp_tables)
  cmake_parse_arguments(ARG "" "SOURCE_DIR;RECOMP_DIR;ENTRIES;FUNCTABLE_GEN;MANIFEST_GEN" "MANIFEST_ROOTS" ${ARGN})
  set(generated ${CMAKE_BINARY_DIR}/generated)
  set(manifest_headers "")
  foreach(root ${ARG_MANIFEST_ROOTS})
    file(GLOB_RECURSE manifests CONFIGURE_DEPENDS ${root}/*.manifest)
    foreach(m ${manifests})
      file(RELATIVE_PATH rel ${ARG_SOURCE_DIR} ${m})
      string(REGEX REPLACE "\\.manifest$" ".h" rel ${rel})
      list(APPEND manifest_headers ${generated}/${rel})
    endforeach()
  endforeach()
  add_custom_target(sk_generated
    COMMAND ${CMAKE_COMMAND} -E make_directory ${generated}
    COMMAND ${ARG_FUNCTABLE_GEN} --entries ${ARG_ENTRIES} --out ${generated}/functable.cpp
            --empty-out ${generated}/functable_empty.cpp --slots-header ${generated}/recomp_slots.h
            --report ${CMAKE_BINARY_DIR}/functable_report.txt ${ARG_RECOMP_DIR}
    COMMAND ${ARG_MANIFEST_GEN} --source-dir ${ARG_SOURCE_DIR} --out-dir ${generated}
            --exe-values ${generated}/exe_values.cpp --guest-names ${generated}/guest_names.h ${ARG_MANIFEST_ROOTS}
    BYPRODUCTS ${generated}/functable.cpp ${generated}/functable_empty.cpp ${generated}/recomp_slots.h
               ${CMAKE_BINARY_DIR}/functable_report.txt ${generated}/exe_values.cpp ${generated}/guest_names.h
               ${manifest_headers}
    DEPENDS ${ARG_FUNCTABLE_GEN} ${ARG_MANIFEST_GEN}
    COMMENT "Generating the dispatch table and the guest-data headers"
    VERBATIM)
  set(SK_FUNCTABLE ${generated}/functable.cpp PARENT_SCOPE)
  set(SK_FUNCTABLE_EMPTY ${generated}/functable_empty.cpp PARENT_SCOPE)
  set(SK_EXE_VALUES ${generated}/exe_values.cpp PARENT_SCOPE)
endfunction()
