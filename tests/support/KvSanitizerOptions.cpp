// Linked into every test and fuzz executable: in a sanitizer build the first report
// ends the process with a failure, whatever the environment says (or leaves unsaid).
// Options given at run time are read after these and may still add to them.

extern "C"
{
    __attribute__((visibility("default"), used)) const char* __asan_default_options()
    {
        return "halt_on_error=1:detect_leaks=1";
    }

    __attribute__((visibility("default"), used)) const char* __ubsan_default_options()
    {
        return "halt_on_error=1:print_stacktrace=1";
    }

    __attribute__((visibility("default"), used)) const char* __tsan_default_options()
    {
        return "halt_on_error=1:second_deadlock_stack=1";
    }
}
