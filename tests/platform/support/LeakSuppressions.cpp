// Fontconfig keeps per-process caches of fonts and patterns for the life of the process, some of them
// reachable only through fontconfig's offset-encoded pointers, which the leak checker cannot follow. Every
// test of this folder that draws text would otherwise be reported. Read only when built with a sanitizer.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
