// Linked into the test programs that drive OpenGL: Mesa's drivers keep
// allocations until exit and are unloaded before the leak check runs, so
// their reports carry no usable stack. Memory errors are still caught.
extern "C" const char *__asan_default_options() { return "detect_leaks=0"; }
