// The library that owns one of the static libraries' shared precompiled
// headers; nothing links it.
