// Pango loads fontconfig's configuration on a thread of its own and hands the results over under GLib's
// mutexes, which wait on futexes directly where the thread checker cannot see them; the first text
// measurement would otherwise be reported as racing with fontconfig's allocations. Read only when built
// with the thread checker.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:libfontconfig.so\n";
}
