# The VST3 SDK subset Debian ships (juce-modules-source-data, SDK 3.7.2),
# compiled as it is into one static library. What the subset lacks (factory,
# module entry, a few interface IDs, key codes) lives in vst3/.
set(PT_VST3_SDK_DIR "/usr/share/juce/modules/juce_audio_processors/format_types/VST3_SDK"
  CACHE PATH "Root of the VST3 SDK sources (pluginterfaces, base, public.sdk)")
if(NOT EXISTS "${PT_VST3_SDK_DIR}/pluginterfaces/base/funknown.h")
  message(FATAL_ERROR "VST3 SDK not found at ${PT_VST3_SDK_DIR}; run tools/install-deps.sh")
endif()

set(_sdk ${PT_VST3_SDK_DIR})
set(_pt_vst3sdk_srcs
  ${_sdk}/pluginterfaces/base/coreiids.cpp
  ${_sdk}/pluginterfaces/base/funknown.cpp
  ${_sdk}/pluginterfaces/base/ustring.cpp
  ${_sdk}/base/source/baseiids.cpp
  ${_sdk}/base/source/fbuffer.cpp
  ${_sdk}/base/source/fdebug.cpp
  ${_sdk}/base/source/fobject.cpp
  ${_sdk}/base/source/fstreamer.cpp
  ${_sdk}/base/source/fstring.cpp
  ${_sdk}/base/source/updatehandler.cpp
  ${_sdk}/base/thread/source/flock.cpp
  ${_sdk}/public.sdk/source/common/pluginview.cpp
  ${_sdk}/public.sdk/source/common/memorystream.cpp
  ${_sdk}/public.sdk/source/vst/vstinitiids.cpp
  ${_sdk}/public.sdk/source/vst/vstcomponentbase.cpp
  ${_sdk}/public.sdk/source/vst/vstcomponent.cpp
  ${_sdk}/public.sdk/source/vst/vstbus.cpp
  ${_sdk}/public.sdk/source/vst/vstparameters.cpp
  ${_sdk}/public.sdk/source/vst/vsteditcontroller.cpp)

add_library(pt_vst3sdk STATIC ${_pt_vst3sdk_srcs})
# SYSTEM: the SDK's own headers are not ours to make warning-free.
target_include_directories(pt_vst3sdk SYSTEM PUBLIC ${_sdk})
# fdebug.h insists on exactly one of these; PUBLIC so our code sees the same.
target_compile_definitions(pt_vst3sdk PUBLIC
  $<IF:$<CONFIG:Debug>,DEVELOPMENT=1,RELEASE=1>)
target_compile_options(pt_vst3sdk PRIVATE -w)
find_package(Threads REQUIRED)
target_link_libraries(pt_vst3sdk PUBLIC Threads::Threads ${CMAKE_DL_LIBS})

# Host-side helpers of the SDK for our test host (host application, messages,
# attribute lists, interface support).
add_library(pt_vst3sdk_hosting STATIC
  ${_sdk}/public.sdk/source/vst/hosting/hostclasses.cpp
  ${_sdk}/public.sdk/source/vst/hosting/pluginterfacesupport.cpp)
target_link_libraries(pt_vst3sdk_hosting PUBLIC pt_vst3sdk)
target_compile_options(pt_vst3sdk_hosting PRIVATE -w)
