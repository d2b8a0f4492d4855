// The window tests' precompiled header is compiled with this library's flags
// (see tests/CMakeLists.txt); it has no code of its own.
