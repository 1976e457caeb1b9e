# Turns text resources (GLSL) into C++ constants so shaders stay in readable
# .glsl files while the library carries them without touching the disk.
#
#   qiv_embed_text(TARGET NAMESPACE HEADER FILES...)
#
# Each file "some_name.glsl" becomes `NAMESPACE::some_name`, a
# `const char* const` declared in the generated HEADER (relative to the
# target's generated include folder) and defined in a generated source that is
# added to TARGET.
set(QIV_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/EmbedTextScript.cmake)

function(qiv_embed_text target ns header)
  set(files ${ARGN})
  set(gen_dir ${CMAKE_BINARY_DIR}/generated)
  get_filename_component(header_stem ${header} NAME_WE)
  set(out_h ${gen_dir}/${header})
  set(out_cpp ${gen_dir}/${header_stem}.cpp)
  set(abs_files)
  foreach(f ${files})
    get_filename_component(af ${f} ABSOLUTE)
    list(APPEND abs_files ${af})
  endforeach()
  string(REPLACE ";" "|" joined "${abs_files}")
  add_custom_command(
    OUTPUT ${out_h} ${out_cpp}
    COMMAND ${CMAKE_COMMAND} -DNS=${ns} -DOUT_H=${out_h} -DOUT_CPP=${out_cpp}
            -DHEADER=${header} "-DFILES=${joined}" -P ${QIV_EMBED_SCRIPT}
    DEPENDS ${abs_files} ${QIV_EMBED_SCRIPT}
    COMMENT "Embedding ${header}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out_cpp} ${out_h})
  target_include_directories(${target} PUBLIC ${gen_dir})
endfunction()
