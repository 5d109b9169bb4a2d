// fontconfig keeps its caches until the process ends; LeakSanitizer would count them as ours.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
