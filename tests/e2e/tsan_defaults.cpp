// ThreadSanitizer builds: load tsan.supp by default. TSAN_OPTIONS from the
// environment still apply on top.
extern "C" const char *__tsan_default_options() {
    return "suppressions=" KDRA_TSAN_SUPP;
}
