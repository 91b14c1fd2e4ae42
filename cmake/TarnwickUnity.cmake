# Unity batches: a target's sources compiled a batch at a time, so the headers they share are
# parsed and their templates instantiated once per batch rather than once per source. Batches are
# made so that no two files in one define the same file-local name (cmake/unity_groups.py); a
# source that gains a clashing name after configuring needs cmake run again.
option(TARNWICK_UNITY_BUILD "Compile sources in batches (unity build)" ON)
set(TARNWICK_UNITY_BATCH_SIZE 16 CACHE STRING "Sources in one unity batch")
find_package(Python3 REQUIRED COMPONENTS Interpreter)

function(tarnwick_unity_batches target)
    if(NOT TARNWICK_UNITY_BUILD)
        return()
    endif()
    get_target_property(sources ${target} SOURCES)
    get_target_property(folder ${target} SOURCE_DIR)
    set(files)
    foreach(source IN LISTS sources)
        if(source MATCHES "\\.cpp$")
            get_filename_component(file ${source} ABSOLUTE BASE_DIR ${folder})
            list(APPEND files ${file})
        endif()
    endforeach()
    execute_process(
        COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/cmake/unity_groups.py
                ${TARNWICK_UNITY_BATCH_SIZE} ${files}
        OUTPUT_VARIABLE assignments COMMAND_ERROR_IS_FATAL ANY)
    string(REPLACE "\n" ";" assignments "${assignments}")
    foreach(assignment IN LISTS assignments)
        if(assignment STREQUAL "")
            continue()
        endif()
        string(REPLACE "|" ";" parts "${assignment}")
        list(GET parts 0 file)
        list(GET parts 1 group)
        if(group STREQUAL "alone")
            continue()
        endif()
        set_source_files_properties(${file} TARGET_DIRECTORY ${target}
            PROPERTIES UNITY_GROUP "${target}_${group}")
    endforeach()
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
    # A source inside a batch is no longer the main file, so GCC takes its anonymous-namespace
    # types (test fixtures above all) for a header's and warns of their use as bases.
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
endfunction()
