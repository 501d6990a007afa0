// The empty program each product library is linked into whole, with only its
// declared dependencies (cmake/Layering.cmake): the link fails on any call
// into a library the library does not declare.
int main() { return 0; }
