// Pango matches fonts on a thread of its own ("[pango] FcFontSetMatch") and hands the results over under GLib's
// mutexes, which wait on futexes directly where the thread checker cannot see them: the main view's first text
// would otherwise be reported as racing with that thread inside fontconfig, pango and GLib. Read only when
// built with the thread checker.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:libfontconfig.so\nrace:libpangoft2-1.0.so\nrace:libglib-2.0.so\n";
}
