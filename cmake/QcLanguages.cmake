# Builds the binary language files from the sources in resources/languages/ into the folder
# "Languages" beside the target's executable, and makes the target depend on them.
function(qc_add_languages target)
    file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/resources/languages/*.txt)
    set(outputs)
    foreach(source ${sources})
        get_filename_component(name ${source} NAME_WE)
        set(output ${CMAKE_CURRENT_BINARY_DIR}/Languages/${name}.lang)
        add_custom_command(
            OUTPUT ${output}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/Languages
            # The tool may be built with the sanitizers; leak checking is for the tests.
            COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 $<TARGET_FILE:qc_langtool> ${source} ${output}
            DEPENDS qc_langtool ${source}
            COMMENT "Language file ${name}.lang"
            VERBATIM)
        list(APPEND outputs ${output})
    endforeach()
    add_custom_target(${target}_languages ALL DEPENDS ${outputs})
    add_dependencies(${target} ${target}_languages)
endfunction()
