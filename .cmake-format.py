# cmake-format's settings for the tree's CMake files (scripts/lint checks
# them; `cmake-format -i FILE` formats one): two-space indents, lines of up
# to 100 columns like the C++ code, comments left as they are written.
with section("parse"):
    # The tree's own functions, so that their keywords group like CMake's.
    additional_commands = {
        "lw_test": {
            "kwargs": {"SOURCES": "+", "LIBS": "+", "LABEL": 1},
        },
        "lw_fuzz_target": {
            "kwargs": {"SOURCES": "+", "LIBS": "+"},
        },
        "lw_add_two_role_program": {
            "kwargs": {
                "SOURCES": "+",
                "LIBS": "+",
                "OUTPUT_NAME": 1,
                "SIGNATURE": 1,
                "FILE_TYPE": 1,
                "VERSION": 1,
                "VARIETY": 1,
                "INTERNAL": 1,
                "SHORT_INFO": 1,
                "LONG_INFO": 1,
                "APP_FLAGS": 1,
                "SUPPORTED_TYPES": "+",
                "ICON_32": 1,
                "ICON_16": 1,
            },
        },
        # CMake's own, with the keyword this version of cmake-format lacks.
        "add_test": {
            "flags": ["COMMAND_EXPAND_LISTS"],
            "kwargs": {"NAME": 1, "COMMAND": "+", "CONFIGURATIONS": "+", "WORKING_DIRECTORY": 1},
        },
        "gtest_discover_tests": {
            "pargs": 1,
            "flags": ["NO_PRETTY_TYPES", "NO_PRETTY_VALUES"],
            "kwargs": {
                "EXTRA_ARGS": "+",
                "WORKING_DIRECTORY": 1,
                "TEST_PREFIX": 1,
                "TEST_SUFFIX": 1,
                "TEST_LIST": 1,
                "DISCOVERY_TIMEOUT": 1,
                "DISCOVERY_MODE": 1,
                "XML_OUTPUT_DIR": 1,
                "PROPERTIES": "+",
            },
        },
        "lw_deskbar_fixture": {"pargs": 3},
        "lw_compress": {"pargs": 2},
        "lw_target_loads_add_ons": {"pargs": 1},
    }

with section("format"):
    line_width = 100
    tab_size = 2
    max_subgroups_hwrap = 4
    max_pargs_hwrap = 12
    max_lines_hwrap = 4
    dangle_parens = False
    command_case = "lower"
    keyword_case = "upper"
    # Source lists stay in the order they are written.
    enable_sort = False
    autosort = False

with section("markup"):
    # Comments are prose written by hand: never reflowed.
    enable_markup = False
