// Linked into every test and fuzz program of a sanitizer build: system libraries keep process-wide
// caches until exit by design, and LeakSanitizer should not report them.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:libpangoft2-1.0.so\n"
           "leak:libpango-1.0.so\n"
           "leak:libgvc.so\n"
           "leak:libgvplugin_dot_layout.so\n";
}
