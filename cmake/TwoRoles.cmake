# One program file in two roles: it runs as a program (main and static
# initialisation run) and loads with dlopen as an add-on (main does not run).
#
# glibc refuses to dlopen a position-independent executable, so the file is
# linked as a shared object that also carries what makes a program: the C
# runtime's PIE start-up object as its entry (_start), and a section .interp
# naming the dynamic loader.
#
#   lw_add_two_role_program(<target>
#     SOURCES <file>... [LIBS <lib>...] [OUTPUT_NAME <name>]
#     [SIGNATURE <mime>] [FILE_TYPE <mime>] [VERSION <major.middle.minor>]
#     [VARIETY development|alpha|beta|gamma|golden_master|final] [INTERNAL <n>]
#     [SHORT_INFO <text>] [LONG_INFO <text>] [APP_FLAGS <n>]
#     [SUPPORTED_TYPES <mime>...] [ICON_32 <file>] [ICON_16 <file>]
#     [ICONS <file.argb>...] [VECTOR_ICON <file.svg>])
#
# The file's resources are given by the keywords from SIGNATURE on; they go
# into the section .bresources, which platform::ReadResources() reads back.
# An icon file holds the palette indices of the picture as hexadecimal bytes,
# one row of pixels per line ('#' starts a comment); see the palette in
# <platform/Palette.h>. ICONS are the icon drawn at other sizes, each file
# a square of four bytes a pixel (alpha, red, green, blue), and VECTOR_ICON
# the icon as an SVG document; both may be files the build makes.
#
# The file is linked to the shared platform library (libbplatform.so) and
# carries no copy of it: loaded as an add-on, it uses the loader's, as that
# process has the library loaded once (one registry of targets, one timer
# service, one be_app).
#
#   lw_target_loads_add_ons(<target>)
#
# For an executable that dlopens such files (the tray host, tests): it uses
# the same sanitizer runtime as the add-ons.
include_guard(GLOBAL)

set(LW_PROGRAM_INTERPRETER ""
    CACHE STRING "Dynamic loader named in two-role program files (empty: the one /bin/sh uses)")

# The C runtime's start-up object for position-independent programs.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=Scrt1.o OUTPUT_VARIABLE LW_SCRT1
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT IS_ABSOLUTE "${LW_SCRT1}" OR NOT EXISTS "${LW_SCRT1}")
  message(FATAL_ERROR "Two-role programs: the compiler does not know Scrt1.o (got '${LW_SCRT1}')")
endif()

# The dynamic loader that programs on this machine request.
if(LW_PROGRAM_INTERPRETER)
  set(_lw_interpreter "${LW_PROGRAM_INTERPRETER}")
else()
  find_program(LW_READELF NAMES readelf REQUIRED)
  execute_process(COMMAND ${LW_READELF} -l /bin/sh OUTPUT_VARIABLE _lw_readelf
                  RESULT_VARIABLE _lw_readelf_result)
  string(REGEX MATCH "program interpreter: ([^]\n]+)\\]" _lw_match "${_lw_readelf}")
  set(_lw_interpreter "${CMAKE_MATCH_1}")
endif()
if(NOT IS_ABSOLUTE "${_lw_interpreter}" OR NOT EXISTS "${_lw_interpreter}" OR _lw_interpreter
                                                                              MATCHES "[\"\\\\]")
  message(FATAL_ERROR "Two-role programs: no usable program interpreter ('${_lw_interpreter}')")
endif()
set(LW_INTERPRETER "${_lw_interpreter}" CACHE INTERNAL "Dynamic loader of two-role programs")

set(_lw_two_role_dir ${CMAKE_BINARY_DIR}/two-roles)
file(WRITE ${_lw_two_role_dir}/Interpreter.c.in
     "/* Generated: the dynamic loader that runs this file as a program. */\n"
     "__attribute__((section(\".interp\"), used))\n"
     "static const char kInterpreter[] = \"${LW_INTERPRETER}\";\n")
configure_file(${_lw_two_role_dir}/Interpreter.c.in ${_lw_two_role_dir}/Interpreter.c COPYONLY)
add_library(lw_two_role_interpreter OBJECT ${_lw_two_role_dir}/Interpreter.c)

# Sanitizers. gcc links its sanitizer runtimes as shared libraries anyway.
# clang links them statically into executables and leaves them out of shared
# objects, so a two-role file would not start as a program. Files in two roles
# and everything that loads them therefore take clang's shared runtime; its
# folder goes into their run path.
set(_lw_shared_sanitizer OFF)
if(LW_SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(_lw_shared_sanitizer ON)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libclang_rt.asan-x86_64.so
                  OUTPUT_VARIABLE _lw_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
  get_filename_component(LW_SANITIZER_RUNTIME_DIR "${_lw_runtime}" DIRECTORY)
  # clang 14's shared ThreadSanitizer runtime needs libstdc++, whose start-up
  # registers exit handlers before the runtime has set itself up, and
  # crashes. A program starts the runtime first from .preinit_array; a file
  # in two roles may not have one (it is a shared object), so it routes
  # __cxa_atexit through a shim that starts the runtime on first use.
  if(LW_SANITIZE MATCHES "thread")
    file(WRITE ${_lw_two_role_dir}/TsanPreinit.c
         "/* Generated: starts the ThreadSanitizer runtime before any library. */\n"
         "void __tsan_init(void);\n" "__attribute__((section(\".preinit_array\"), used))\n"
         "static void (*const kStartTsan)(void) = __tsan_init;\n")
    file(
      WRITE ${_lw_two_role_dir}/TsanAtExit.c
      "/* Generated: starts the ThreadSanitizer runtime before the first exit handler. */\n"
      "void __tsan_init(void);\n"
      "int __interceptor___cxa_atexit(void (*f)(void*), void* arg, void* dso);\n"
      "int __cxa_atexit(void (*f)(void*), void* arg, void* dso)\n"
      "{\n\t__tsan_init();\n\treturn __interceptor___cxa_atexit(f, arg, dso);\n}\n")
    add_library(lw_tsan_preinit OBJECT ${_lw_two_role_dir}/TsanPreinit.c)
    add_library(lw_tsan_atexit OBJECT ${_lw_two_role_dir}/TsanAtExit.c)
    # The shim runs before the runtime is set up: it must not be instrumented.
    target_compile_options(lw_tsan_atexit PRIVATE -fno-sanitize=thread)
  endif()
endif()

function(_lw_use_shared_sanitizer_runtime target)
  if(_lw_shared_sanitizer)
    target_link_options(${target} PRIVATE -shared-libsan
                        "LINKER:-rpath,${LW_SANITIZER_RUNTIME_DIR}")
  endif()
endfunction()

function(lw_target_loads_add_ons target)
  _lw_use_shared_sanitizer_runtime(${target})
  if(TARGET lw_tsan_preinit)
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:lw_tsan_preinit>)
  endif()
endfunction()

set(_lw_resource_keys SIGNATURE FILE_TYPE VERSION VARIETY INTERNAL SHORT_INFO LONG_INFO APP_FLAGS)

# Writes the generated source holding the file's resources and adds it.
function(_lw_add_resources target prefix)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.c)
  set(args --output ${out})
  set(depends lw-rescomp)
  foreach(key IN LISTS _lw_resource_keys)
    if(DEFINED ${prefix}_${key})
      string(TOLOWER ${key} option)
      string(REPLACE "_" "-" option ${option})
      list(APPEND args --${option} "${${prefix}_${key}}")
    endif()
  endforeach()
  foreach(type IN LISTS ${prefix}_SUPPORTED_TYPES)
    list(APPEND args --supported-type "${type}")
  endforeach()
  foreach(size 32 16)
    if(DEFINED ${prefix}_ICON_${size})
      get_filename_component(icon "${${prefix}_ICON_${size}}" ABSOLUTE)
      list(APPEND args --icon-${size} "${icon}")
      list(APPEND depends "${icon}")
    endif()
  endforeach()
  foreach(icon IN LISTS ${prefix}_ICONS)
    get_filename_component(icon "${icon}" ABSOLUTE)
    list(APPEND args --icon "${icon}")
    list(APPEND depends "${icon}")
  endforeach()
  if(DEFINED ${prefix}_VECTOR_ICON)
    get_filename_component(icon "${${prefix}_VECTOR_ICON}" ABSOLUTE)
    list(APPEND args --vector-icon "${icon}")
    list(APPEND depends "${icon}")
  endif()
  add_custom_command(
    OUTPUT ${out}
    COMMAND lw-rescomp ${args}
    DEPENDS ${depends}
    COMMENT "Resources of ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()

function(lw_add_two_role_program target)
  cmake_parse_arguments(ARG "" "OUTPUT_NAME;${_lw_resource_keys};ICON_32;ICON_16;VECTOR_ICON"
                        "SOURCES;LIBS;SUPPORTED_TYPES;ICONS" ${ARGN})
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "lw_add_two_role_program: unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  add_library(${target} SHARED ${ARG_SOURCES} $<TARGET_OBJECTS:lw_two_role_interpreter>)
  set_target_properties(${target} PROPERTIES PREFIX "" SUFFIX "" NO_SONAME ON)
  if(ARG_OUTPUT_NAME)
    set_target_properties(${target} PROPERTIES OUTPUT_NAME ${ARG_OUTPUT_NAME})
  endif()
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} bplatform)
  target_link_options(${target} PRIVATE "LINKER:-e,_start" "LINKER:--no-undefined" "${LW_SCRT1}")
  _lw_use_shared_sanitizer_runtime(${target})
  if(TARGET lw_tsan_atexit)
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:lw_tsan_atexit>)
  endif()
  foreach(key IN LISTS _lw_resource_keys ITEMS ICON_32 ICON_16 SUPPORTED_TYPES ICONS VECTOR_ICON)
    if(DEFINED ARG_${key})
      _lw_add_resources(${target} ARG)
      break()
    endif()
  endforeach()
endfunction()
