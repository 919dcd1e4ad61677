// Leak-checker suppressions for our executables built with AddressSanitizer. fontconfig keeps its
// configuration until exit, and Graphviz 2.42's dot leaks a few virtual edges when it lays out clusters;
// neither is memory we own or could free (fast unwinding stops inside libgvc, hence both names).
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libgvc.so\nleak:libgvplugin_dot_layout.so\n";
}
