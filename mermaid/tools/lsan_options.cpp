// Points LeakSanitizer at this room's suppression file (an absolute path baked in at build time, so
// it is found whatever the working directory). It adds to any suppressions the program has built in.
extern "C" const char* __lsan_default_options() {
    return "suppressions=" MERMAID_LSAN_SUPPRESSIONS;
}
