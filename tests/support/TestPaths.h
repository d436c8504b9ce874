#pragma once
// The folders and files of this checkout and its build that a test program
// reads (TAVRIN_TEST_DATA_DIR, TAVRIN_BIN_DIR, the fake libraries ...). The
// macros name a look-up in a small file the build writes for each test
// program, so the test sources themselves carry no absolute path: a
// compiler cache can then serve their objects to any clone of the tree.
// Every test source gets this header through the shared precompiled header.
extern "C" const char* tavrin_test_path(const char* name);
