# JUCE is built once, into one shared library that every program and library links, so a
# process holds one copy of JUCE's state whichever of our libraries it loads.
find_package(JUCE CONFIG REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(TV_SYSLIBS REQUIRED IMPORTED_TARGET libjpeg libpng freetype2 alsa gl fontconfig x11)
find_package(CURL REQUIRED)

add_library(tv_juce SHARED)
set_target_properties(tv_juce PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_compile_definitions(tv_juce PUBLIC
    JUCE_STANDALONE_APPLICATION=1 JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    JUCE_WEB_BROWSER=0 JUCE_USE_OGGVORBIS=0 JUCE_USE_FLAC=0 JUCE_USE_CURL=1
    JUCE_LOAD_CURL_SYMBOLS_LAZILY=0 JUCE_MODAL_LOOPS_PERMITTED=1 JUCE_USE_XRANDR=1
    JUCE_DISPLAY_SPLASH_SCREEN=0 JUCE_REPORT_APP_USAGE=0 JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_JACK=1 JUCE_ALSA=1 JUCE_USE_MP3AUDIOFORMAT=0 JUCE_USE_LAME_AUDIO_FORMAT=0
    JUCE_INCLUDE_PNGLIB_CODE=0 JUCE_INCLUDE_JPEGLIB_CODE=0 JUCE_INCLUDE_ZLIB_CODE=0
    JUCE_USE_FREETYPE=1 JUCE_USE_FONTCONFIG=1 JUCE_USE_XINERAMA=1 JUCE_USE_XCURSOR=1
    JUCE_CATCH_UNHANDLED_EXCEPTIONS=0)
find_package(ZLIB REQUIRED)
target_link_libraries(tv_juce
    PRIVATE juce::juce_core juce::juce_events juce::juce_data_structures juce::juce_graphics
            juce::juce_gui_basics juce::juce_gui_extra juce::juce_audio_basics juce::juce_audio_devices
            juce::juce_audio_formats juce::juce_audio_utils juce::juce_opengl
            PkgConfig::TV_SYSLIBS CURL::libcurl ZLIB::ZLIB
    PUBLIC  juce::juce_recommended_config_flags Threads::Threads ${CMAKE_DL_LIBS})
target_include_directories(tv_juce INTERFACE $<TARGET_PROPERTY:tv_juce,INCLUDE_DIRECTORIES>)
target_compile_definitions(tv_juce INTERFACE $<TARGET_PROPERTY:tv_juce,COMPILE_DEFINITIONS>)
target_compile_options(tv_juce PRIVATE -w)
