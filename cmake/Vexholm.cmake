# vx_public_headers(TARGET SCOPE DIR FOLDER): TARGET's own include root. Each header of DIR (not its
# subfolders) gets a link in build/include/TARGET/FOLDER/, and only that root goes on TARGET's path, so
# "FOLDER/X.h" is found by TARGET and by whatever links it, never by a layer below: a wrong-way include
# fails to compile. The links are made again at every configuration, which a new header triggers.
function(vx_public_headers name scope dir folder)
    set(root ${CMAKE_BINARY_DIR}/include/${name})
    file(GLOB headers CONFIGURE_DEPENDS ${dir}/*.h)
    file(REMOVE_RECURSE ${root})
    file(MAKE_DIRECTORY ${root}/${folder})
    foreach(h ${headers})
        get_filename_component(n ${h} NAME)
        file(CREATE_LINK ${h} ${root}/${folder}/${n} SYMBOLIC)
    endforeach()
    target_include_directories(${name} ${scope} ${root})
endfunction()

# vx_library(NAME DIR LINKS...): a static library of every .cpp in DIR (not its subfolders), its headers
# included as "<DIR below src/>/X.h".
function(vx_library name dir)
    file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
    list(FILTER srcs INCLUDE REGEX "\\.cpp$")
    # Every layer has sources: an empty folder stops the configuration rather than build a program
    # without the layer's windows.
    if(NOT srcs)
        message(FATAL_ERROR "${name}: no source files in ${dir}")
    endif()
    add_library(${name} STATIC ${srcs})
    set(scope PUBLIC)
    file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR}/src ${dir})
    vx_public_headers(${name} ${scope} ${dir} ${folder})
    target_link_libraries(${name} ${scope} ${ARGN})
    target_compile_definitions(${name} ${scope} VX_VERSION="${PROJECT_VERSION}")
endfunction()

# vx_tests(DIR LINKS...): one Qt Test executable per tests/DIR/test_*.cpp, run offscreen by ctest. Their
# home folder is one of the build's, so what a test leaves in the user's folders (the export's workbooks in
# Documents, settings) never lands in the real ones.
function(vx_tests dir)
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/test-home)
    file(GLOB tests CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${dir}/test_*.cpp)
    file(GLOB support CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/support/*.cpp)
    foreach(src ${tests})
        get_filename_component(base ${src} NAME_WE)
        set(t ${dir}_${base})
        add_executable(${t} ${src} ${support})
        target_include_directories(${t} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
        target_link_libraries(${t} PRIVATE ${ARGN} Qt6::Test)
        set_target_properties(${t} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
        target_compile_definitions(${t} PRIVATE
            VX_SOURCE_DIR="${PROJECT_SOURCE_DIR}" VX_BINARY_DIR="${CMAKE_BINARY_DIR}")
        add_test(NAME ${t} COMMAND ${t})
        set_tests_properties(${t} PROPERTIES ENVIRONMENT
                              "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8;HOME=${CMAKE_BINARY_DIR}/test-home")
    endforeach()
endfunction()
