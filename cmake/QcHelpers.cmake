# With globbed sources, AUTOMOC in this CMake version misses a Q_OBJECT header added to an existing
# folder and the link fails on a missing vtable. Starting the target's generated code afresh
# whenever its file list changes keeps incremental builds working.
function(qc_reset_autogen_on_change name sources)
    string(SHA1 hash "${sources}")
    set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${name}.sources.sha1)
    set(previous "")
    if(EXISTS ${stamp})
        file(READ ${stamp} previous)
    endif()
    if(NOT previous STREQUAL hash)
        file(REMOVE_RECURSE ${CMAKE_CURRENT_BINARY_DIR}/${name}_autogen)
        file(WRITE ${stamp} ${hash})
    endif()
endfunction()

# One static library per source folder. Sources are picked up from the folder itself (not its
# sub-folders, which are libraries of their own when they need to be), so adding a file needs no
# edit here.
function(qc_add_library name folder)
    cmake_parse_arguments(ARG "" "" "DEPENDS;QT" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS
        ${folder}/*.cpp ${folder}/*.h ${folder}/*.qrc)
    set(qtlibs)
    foreach(q ${ARG_QT})
        list(APPEND qtlibs Qt6::${q})
    endforeach()
    if(NOT sources)
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
        target_link_libraries(${name} INTERFACE ${ARG_DEPENDS} ${qtlibs})
        return()
    endif()
    qc_reset_autogen_on_change(${name} "${sources}")
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_compile_options(${name} PRIVATE -Wall -Wextra)
    target_link_libraries(${name} PUBLIC ${ARG_DEPENDS} ${qtlibs})
endfunction()

# A Qt Test executable registered with CTest. UMOCKDEV runs it inside umockdev-wrapper so that it
# can add emulated USB serial devices; LABEL groups it by the source folder it tests. FUNCTIONS
# runs each named test function in a process of its own (registered as <name>.<function>), for
# tests that cannot share one process.
function(qc_add_test name)
    cmake_parse_arguments(ARG "UMOCKDEV;WEBENGINE" "LABEL;TIMEOUT" "SOURCES;LIBS;FUNCTIONS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_compile_options(${name} PRIVATE -Wall -Wextra)
    target_link_libraries(${name} PRIVATE qc_testsupport ${ARG_LIBS} Qt6::Test)
    set(runs)
    if(ARG_FUNCTIONS)
        foreach(function IN LISTS ARG_FUNCTIONS)
            list(APPEND runs "${name}.${function}")
            set(run_args_${name}.${function} ${function})
        endforeach()
    else()
        set(runs ${name})
        set(run_args_${name})
    endif()
    foreach(run IN LISTS runs)
        if(ARG_UMOCKDEV)
            add_test(NAME ${run} COMMAND umockdev-wrapper $<TARGET_FILE:${name}> ${run_args_${run}})
        else()
            add_test(NAME ${run} COMMAND ${name} ${run_args_${run}})
        endif()
    endforeach()
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    set(asan_options verify_asan_link_order=0:detect_leaks=0)
    if(ARG_WEBENGINE)
        # Debian's Qt WebEngine trips AddressSanitizer's new/delete check inside its own library.
        string(APPEND asan_options :new_delete_type_mismatch=0)
    endif()
    set_tests_properties(${runs} PROPERTIES
        LABELS "${ARG_LABEL}"
        TIMEOUT ${ARG_TIMEOUT}
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=${asan_options};UBSAN_OPTIONS=print_stacktrace=1;QC_BUILD_DIR=${PROJECT_BINARY_DIR}")
endfunction()
